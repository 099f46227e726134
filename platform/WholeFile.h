// WholeFile: writes a file so that it appears only once complete. WriteWholeFile writes the bytes
// to a temporary name in the same folder, flushes and closes it, and renames it over `path`; every
// write, flush and close result counts. On failure the temporary file is removed, an old file at
// `path` stays as it was, and the result is false.
// Linux: a mkstemp name, fsync, rename; the file gets mode 0644.
// Windows: a CREATE_NEW name, FlushFileBuffers, MoveFileEx replacing the old file (write-through);
// normal attributes. A path that is valid UTF-8 is read as UTF-8, any other in the ANSI code page.
#pragma once

#include <cstddef>
#include <string>

namespace telvane {

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size);

}  // namespace telvane
