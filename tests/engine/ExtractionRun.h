// ExtractionRun: runs Extract7z on an archive with its standard output captured, for the
// extraction tests. Extract() records the lines printed and every call of the host function
// (HostCalls(), cleared by each run); paths go in and come out as the engine's narrow (UTF-8) text.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace telvane::test {

struct HostCall {
  std::string path;
  int percent;
};
std::vector<HostCall>& HostCalls();

struct Extraction {
  int result = -1;
  std::vector<std::string> lines;
};

extern const char* const kFailedLine;    // "decompress 7z to dir failed"
extern const char* const kReasonPrefix;  // "decompress 7z reason: "

Extraction Extract(const std::filesystem::path& archive, const std::string& target);
bool HasLine(const Extraction& e, const std::string& line);
// Every regular file below root: relative path with '/' -> content.
std::map<std::string, std::string> Tree(const std::filesystem::path& root);
// The reason line of a failed extraction (empty when there is none).
std::string Reason(const Extraction& e);

}  // namespace telvane::test
