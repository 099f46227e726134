// The path rules (PathRules) as the engine applies them to manifests and archives: what leaves
// the install folder is refused everywhere; drive letters, network and device paths, device names,
// trailing dots and blanks, stream names, reserved characters and names that differ only in letter
// case are refused where Windows names apply (PathRules::WindowsNames) and are ordinary names
// elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/PackageManifest.h"
#include "engine/SevenZipExtractor.h"
#include "platform/PathRules.h"
#include "platform/WideText.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

const bool kWindows = PathRules::WindowsNames();

std::string File(const std::string& dir, const std::string& name) {
  return "<file>" + dir + "<name>" + name +
         "</name><md5>0123456789abcdef0123456789abcdef</md5><url>https://h/p/</url>"
         "<size>1</size></file>";
}

// Each refusal names the file element and the fault in the engine's manifest error line.
TEST(PathRules, ManifestRefusesWindowsNamesWhereTheyApply) {
  const struct {
    std::string files;
    const char* windowsError;  // null: accepted with Windows names too
    const char* otherError;    // without Windows names; null: accepted
  } cases[] = {
      {File("<dir/>", "C:x.dll"), "file element 2: name refused (drive letter): C:x.dll", nullptr},
      {File("<dir>C:\\</dir>", "x.dll"), "file element 2: directory refused (drive letter): C:\\",
       nullptr},
      {File("<dir>bin/</dir>", "CON"), "file element 2: name refused (reserved device name): CON",
       nullptr},
      {File("<dir>nul.d/</dir>", "x"),
       "file element 2: directory refused (reserved device name): nul.d/", nullptr},
      {File("<dir>bin/</dir>", "x.dll."),
       "file element 2: name refused (name ends in a dot or blank): x.dll.", nullptr},
      {File("<dir>bin /</dir>", "x.dll"),
       "file element 2: directory refused (name ends in a dot or blank): bin /", nullptr},
      {File("<dir>bin/</dir>", "x.dll:evil"),
       "file element 2: name refused (alternate data stream): x.dll:evil", nullptr},
      {File("<dir>bin/</dir>", "x?.dll"),
       "file element 2: name refused (reserved character): x?.dll", nullptr},
      {File("<dir/>", "\\\\host\\share\\x"),
       "file element 2: name refused (network or device path): \\\\host\\share\\x",
       "file element 2: name leaves the install directory"},
      {File("<dir>BIN/</dir>", "A.TXT"),
       "file element 2: path names the same file as file element 1: BIN/A.TXT", nullptr},
      {File("<dir>bin\\</dir>", "a.txt"),
       "file element 2: path names the same file as file element 1: bin\\a.txt", nullptr},
      {File("<dir>bin/</dir>", "a.txt"), nullptr, nullptr},  // the very same path again
  };
  for (const auto& c : cases) {
    const std::string body =
        "<packagemanifest>" + File("<dir>bin/</dir>", "a.txt") + c.files + "</packagemanifest>";
    std::vector<ManifestEntry> entries;
    std::string error;
    const char* expected = kWindows ? c.windowsError : c.otherError;
    const bool parsed = PackageManifest::Parse(body, entries, error);
    if (expected != nullptr) {
      EXPECT_FALSE(parsed) << c.files;
      EXPECT_EQ(error, expected);
      EXPECT_TRUE(entries.empty());
    } else {
      EXPECT_TRUE(parsed) << c.files << ": " << error;
      EXPECT_EQ(entries.size(), 2u) << c.files;
    }
  }
}

std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      files[WideToUtf8(fs::relative(item.path(), root).generic_wstring())] =
          test::ReadFile(item.path());
    }
  }
  return files;
}

// Archives made by the real 7-Zip, which stores these names as given. Where Windows names apply
// each is refused before anything is written, with the extractor's reason; elsewhere they are
// ordinary names and extract inside the target.
TEST(PathRules, ArchivesWithWindowsNames) {
  const struct {
    const char* fixture;
    const char* windowsReason;
    const char* elsewhereReason;                   // null: extracted elsewhere
    std::map<std::string, std::string> elsewhere;  // the tree then
  } cases[] = {
      {"win_drive.7z", "refused entry (drive letter): C:x", nullptr, {{"C:x", "drive"}}},
      {"win_device.7z",
       "refused entry (reserved device name): CON.txt",
       nullptr,
       {{"CON.txt", "device"}}},
      {"win_device_bare.7z",
       "refused entry (reserved device name): com1",
       nullptr,
       {{"com1", "device"}}},
      {"win_trailing_dot.7z",
       "refused entry (name ends in a dot or blank): trail.",
       nullptr,
       {{"trail.", "dot"}}},
      {"win_trailing_blank.7z",
       "refused entry (name ends in a dot or blank): blank ",
       nullptr,
       {{"blank ", "blank"}}},
      {"win_stream.7z",
       "refused entry (alternate data stream): data.txt:stream",
       nullptr,
       {{"data.txt:stream", "stream"}}},
      {"win_case.7z",
       "refused entry (same file as README.TXT): Readme.txt",
       nullptr,
       {{"README.TXT", "two"}, {"Readme.txt", "one"}}},
      {"win_case_folder.7z",
       "refused entry (same file as Sub/a.txt): sub/A.txt",
       nullptr,
       {{"Sub/a.txt", "one"}, {"sub/A.txt", "two"}}},
      {"win_device_prefix.7z",
       "refused entry (network or device path): \\\\?\\C:\\x",
       "refused entry (outside the target folder): \\\\?\\C:\\x",
       {}},
      {"win_mixed.7z",
       "refused entry (outside the target folder): m/..\\..\\mixed.txt",
       "refused entry (outside the target folder): m/..\\..\\mixed.txt",
       {}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path out = dir.path() / "a" / "out";
    fs::create_directories(out);
    SevenZipExtractor extractor;
    extractor.SetArchivePath(test::FixturePath(std::string("archives/") + c.fixture).wstring());
    test::StdoutCapture capture;  // the per-entry lines are not checked here
    const int result = extractor.ExtractArchive(out.wstring(), nullptr);
    capture.Finish();
    const char* reason = kWindows ? c.windowsReason : c.elsewhereReason;
    if (reason != nullptr) {
      EXPECT_EQ(result, SevenZipExtractor::kErrorUnsafeEntry) << c.fixture;
      EXPECT_EQ(extractor.GetLastErrorText(), reason) << c.fixture;
      EXPECT_TRUE(Tree(dir.path()).empty()) << c.fixture;
    } else {
      EXPECT_EQ(result, 0) << c.fixture << ": " << extractor.GetLastErrorText();
      EXPECT_EQ(Tree(out), c.elsewhere) << c.fixture;
    }
  }
}

}  // namespace
}  // namespace telvane
