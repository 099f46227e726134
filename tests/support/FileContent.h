// FileContent: a whole file read back as bytes, for checking what the code under test wrote.
// Portable (std::filesystem paths, binary mode), so the same helper serves the Windows build.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace telvane::test {

// The whole file; empty when it cannot be opened (a missing file reads as no bytes).
std::string ReadFile(const std::filesystem::path& path);

// The whole file; nullopt when it cannot be opened, for tests that tell "missing" from "empty".
std::optional<std::string> ReadFileText(const std::filesystem::path& path);

}  // namespace telvane::test
