// EngineTestFiles: small file helpers for the engine tests - write whole files (FileContent reads
// them back), make deterministic pseudo-random content, build archives with the real 7-Zip
// (`7zz`), and capture what the code under test prints on standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FileContent.h"

namespace telvane::test {

void WriteFile(const std::filesystem::path& path, const std::string& content);
// Bytes that compress somewhat but not trivially (mix of text runs and noise), same for a seed.
std::string MakeContent(std::size_t size, std::uint32_t seed);

// Runs `7zz a <archive> <inputs...> <switches...>`; inputs are stored relative to their parent
// folder. Returns 7zz's exit code (0 on success).
int Make7z(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& inputs,
           const std::vector<std::string>& switches);
// The methods 7zz reports for an archive ("Method = ..." of `7zz l -slt`).
std::string SevenZipMethods(const std::filesystem::path& archive);

// Folder of the engine's committed fixtures.
std::filesystem::path FixturePath(const std::string& relative);

// Captures standard output (file descriptor 1) until Finish.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  std::string Finish();

 private:
  bool active_ = true;
};

// Lines of a text, without their line feeds.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace telvane::test
