// File versions of real Windows executables (built with mingw-w64 along with the tests).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "telemetry/SystemFacts.h"
#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"
#include "tests/telemetry/PeFixture.h"

namespace {

using telvane::test::TempDir;

using telvane::test::ReadFile;

// The file is opened in binary mode so that no byte is translated on the way out. The temporary
// stream is closed at the end of the statement, so the content is complete before a reader opens
// it, and each call replaces what the path held before.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PeVersionTest : public ::testing::Test {
 protected:
  // A missing file also reads as empty text, so without this check an absent data.exe or plain.exe
  // would let the empty-text test pass unnoticed.
  static void SetUpTestSuite() {
    for (const char* name : {"v64.exe", "v32.exe", "data.exe", "plain.exe"}) {
      ASSERT_TRUE(std::filesystem::is_regular_file(Path(name)))
          << Path(name) << " (made at build time with the mingw-w64 tools)";
    }
  }
  static std::string Path(const std::string& name) { return telvane::test::PeFixturePath(name); }
};

TEST_F(PeVersionTest, ReadsTheFixedFileVersionOfRealExecutables) {
  EXPECT_EQ(telvane::GetFileVersionString(Path("v64.exe")), "1.2.3.4");        // PE32+
  EXPECT_EQ(telvane::GetFileVersionString(Path("v32.exe")), "65535.0.7.300");  // PE32
}

TEST_F(PeVersionTest, FilesWithoutAVersionGiveEmptyText) {
  TempDir scratch;
  WriteAll(scratch / "text.exe", "MZ but nothing else of a program\n");
  WriteAll(scratch / "empty.exe", "");
  const std::string cases[] = {Path("data.exe"),        Path("plain.exe"),
                               scratch / "text.exe",    scratch / "empty.exe",
                               scratch / "missing.exe", scratch.path().string()};
  for (const std::string& path : cases) EXPECT_EQ(telvane::GetFileVersionString(path), "") << path;
}

TEST_F(PeVersionTest, TruncatedCopiesNeverGiveAWrongVersion) {
  const std::string bytes = ReadFile(Path("v64.exe"));
  // More than 1024 bytes guarantees at least three cuts: 0, 509 and 1018.
  ASSERT_GT(bytes.size(), 1024u);
  TempDir scratch;
  const std::string copy = scratch / "cut.exe";
  // An odd step moves the cuts off the usual 512-byte boundaries (509, 1018, 1527), and the whole
  // file is never written.
  for (std::size_t length = 0; length < bytes.size(); length += 509) {
    WriteAll(copy, bytes.substr(0, length));
    const std::string version = telvane::GetFileVersionString(copy);
    // Both results are right: a cut behind the version data may still leave it readable.
    EXPECT_TRUE(version.empty() || version == "1.2.3.4") << length << ": " << version;
  }
}

TEST_F(PeVersionTest, DamagedHeadersAndResourceTreesAreSurvived) {
  // Overwrite every 4-byte word of the headers and of the resource section with values that make
  // offsets and sizes point far away or wrap around; the reader must stay inside the file (the
  // sanitizer build checks) and give either nothing or a four-part version.
  const std::string bytes = ReadFile(Path("v32.exe"));
  const std::size_t rsrc = bytes.find(".rsrc");
  ASSERT_NE(rsrc, std::string::npos);
  std::uint32_t rawOffset = 0;
  // In a section header the 8-byte name is followed by three 4-byte fields, so the section's file
  // offset stands 20 bytes after the start of the name.
  std::memcpy(&rawOffset, bytes.data() + rsrc + 20, 4);
  ASSERT_LT(rawOffset, bytes.size());
  std::vector<std::size_t> positions;
  // Each range gives at most 0x400 / 4 = 256 positions, so up to 512 positions with four values
  // each are tried.
  for (std::size_t p = 0; p < 0x400 && p + 4 <= bytes.size(); p += 4) positions.push_back(p);
  for (std::size_t p = rawOffset; p < rawOffset + 0x400 && p + 4 <= bytes.size(); p += 4)
    positions.push_back(p);
  TempDir scratch;
  const std::string copy = scratch / "bad.exe";
  const std::regex fourParts("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+");
  for (std::size_t p : positions) {
    // Adding 1 to 0xFFFFFFFF wraps to 0. In a resource entry the top bit of 0x80000010 marks a
    // subdirectory, here at offset 0x10, which leads back into the root directory.
    for (std::uint32_t value : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x80000010u, 0x00000000u}) {
      // Starting from the intact bytes keeps to one damaged word per copy.
      std::string damaged = bytes;
      std::memcpy(damaged.data() + p, &value, 4);
      WriteAll(copy, damaged);
      const std::string version = telvane::GetFileVersionString(copy);
      ASSERT_TRUE(version.empty() || std::regex_match(version, fourParts))
          << "offset " << p << ": " << version;
    }
  }
}

}  // namespace
