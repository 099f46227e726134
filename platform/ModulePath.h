// ModulePath: the module (executable or shared object) that holds this code, and its directory.
//
// GetOwnModule returns the load address of that module, computed once (thread-safe) and cached.
// The path is narrow text: UTF-8 on Windows (whatever the ANSI code page), the file system's bytes
// on Linux.
// GetModuleDirectory writes the module file's directory with its trailing separator
// ("/opt/setup/installer" -> "/opt/setup/"), zero-terminated; when it does not fit into `size`
// bytes (or cannot be found) the buffer receives an empty text.
#pragma once

#include <cstddef>
#include <string>

namespace telvane {

const void* GetOwnModule();
void GetModuleDirectory(char* buffer, std::size_t size);

// Full path of the module file that holds this code; empty when it cannot be found.
std::string GetModuleFilePath();

}  // namespace telvane
