/*
 * Prepares input for the engine tests and collects what a run leaves behind. WriteFile and
 * MakeContent produce source files, Make7z packs them by running 7zz as a child process, and
 * SevenZipMethods lists an archive through 7zz and picks out its methods. StdoutCapture holds
 * standard output from construction to Finish, whose text SplitLines cuts into lines.
 */
#include "tests/engine/EngineTestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/ChildProcess.h"

namespace telvane::test {

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string MakeContent(std::size_t size, std::uint32_t seed) {
  std::string out;
  out.reserve(size);
  // The added 1 gives seed 0 a start other than 0, a value the shifts below would keep at 0
  // forever.
  std::uint32_t state = seed * 2654435761u + 1;
  static const char kWords[] = "installer package archive verify extract download ";
  while (out.size() < size) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    if (state % 3 == 0) {
      out.append(kWords, sizeof kWords - 1);
    } else {
      for (int i = 0; i < 16 && out.size() < size; ++i) {
        out.push_back(static_cast<char>((state >> (i % 4 * 8)) + i));
      }
    }
  }
  // A text run is appended whole, 50 bytes, and can overshoot size; the cut makes the length
  // exact.
  out.resize(size);
  return out;
}

int Make7z(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& inputs,
           const std::vector<std::string>& switches) {
  std::vector<std::string> argv = {"7zz", "a", "-bd", "-y", archive.string()};
  for (const auto& input : inputs) argv.push_back(input.string());
  argv.insert(argv.end(), switches.begin(), switches.end());
  return ChildProcess::Run(argv);
}

std::string SevenZipMethods(const std::filesystem::path& archive) {
  std::string output;
  ChildProcess::Run({"7zz", "l", "-slt", archive.string()}, &output);
  std::string methods;
  for (const std::string& line : SplitLines(output)) {
    if (line.rfind("Method = ", 0) == 0) methods += line.substr(9) + ";";
  }
  return methods;
}

std::filesystem::path FixturePath(const std::string& relative) {
  return std::filesystem::path(TELVANE_ENGINE_FIXTURES) / relative;
}

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
}

StdoutCapture::~StdoutCapture() {
  if (active_) Finish();
}

std::string StdoutCapture::Finish() {
  std::fflush(stdout);
  // Cleared so that the destructor does not end the same capture a second time.
  active_ = false;
  return testing::internal::GetCapturedStdout();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace telvane::test
