/*
 * Runs Extract7z for the tests and turns its output into data they can compare. Extract empties
 * the shared call list, starts the capture, runs the engine with RecordHost as its host function,
 * then splits the captured text; Reason and HasLine search those lines. The call list holds the
 * latest run only, so read it before the next Extract.
 */
#include "tests/engine/ExtractionRun.h"

#include <algorithm>

#include "engine/Extract7z.h"
#include "platform/NativePath.h"
#include "platform/WideText.h"
#include "tests/engine/EngineTestFiles.h"

namespace telvane::test {

namespace fs = std::filesystem;

namespace {

std::int32_t RecordHost(const wchar_t* path, std::int32_t percent) {
  HostCalls().push_back({WideToUtf8(path), percent});
  return 0;
}

}  // namespace

const char* const kFailedLine = "decompress 7z to dir failed";
const char* const kReasonPrefix = "decompress 7z reason: ";

std::vector<HostCall>& HostCalls() {
  static std::vector<HostCall> calls;
  return calls;
}

Extraction Extract(const fs::path& archive, const std::string& target) {
  HostCalls().clear();
  StdoutCapture capture;
  Extraction e;
  e.result = Extract7z(Utf8ToWide(NativePath::ToText(archive)), Utf8ToWide(target), &RecordHost);
  e.lines = SplitLines(capture.Finish());
  return e;
}

bool HasLine(const Extraction& e, const std::string& line) {
  return std::find(e.lines.begin(), e.lines.end(), line) != e.lines.end();
}

std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // A missing root gives an empty map, the same as a folder without files.
  if (!fs::exists(root, ec)) return files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      // The u8 form keeps Chinese names as UTF-8 bytes, which are then copied one by one into a
      // plain string.
      const std::u8string relative = fs::relative(item.path(), root).generic_u8string();
      files[std::string(relative.begin(), relative.end())] = ReadFile(item.path());
    }
  }
  return files;
}

std::string Reason(const Extraction& e) {
  for (const std::string& line : e.lines) {
    if (line.rfind(kReasonPrefix, 0) == 0) return line.substr(std::string(kReasonPrefix).size());
  }
  return std::string();
}

}  // namespace telvane::test
