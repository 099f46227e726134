/*
 * Reads a whole file into a string in binary mode; ReadFile wraps ReadFileText and turns its
 * nullopt into an empty string.
 */
#include "tests/support/FileContent.h"

#include <fstream>
#include <sstream>

namespace telvane::test {

std::string ReadFile(const std::filesystem::path& path) {
  return ReadFileText(path).value_or(std::string());
}

std::optional<std::string> ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace telvane::test
