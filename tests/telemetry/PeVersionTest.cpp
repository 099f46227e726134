// File versions of real Windows executables (built here with mingw-w64) and the Steam client's
// version found through the registry store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "SystemFacts.h"
#include "TelemetryTestSupport.h"
#include "TempDir.h"
#include "platform/Registry.h"

namespace {

using telvane::test::RunTool;
using telvane::test::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PeVersionTest : public ::testing::Test {
 protected:
  // Builds once: a 64-bit and a 32-bit program with version resources, one with only a data
  // resource, and one with no resources at all.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const std::string main = *dir_ / "main.c";
    std::ofstream(main) << "int main(void) { return 0; }\n";
    const auto versionRc = [](const std::string& file, const std::string& product) {
      return "1 VERSIONINFO\nFILEVERSION " + file + "\nPRODUCTVERSION " + product +
             "\nFILEOS 0x4\nFILETYPE 0x1\nBEGIN\n"
             "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904b0\"\n    BEGIN\n"
             "      VALUE \"FileVersion\", \"text version is not used\\0\"\n"
             "    END\n  END\n"
             "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\n"
             "END\n";
    };
    std::ofstream(*dir_ / "v64.rc") << versionRc("1,2,3,4", "9,9,9,9");
    std::ofstream(*dir_ / "v32.rc") << versionRc("65535,0,7,300", "1,1,1,1");
    std::ofstream(*dir_ / "data.rc") << "2 RCDATA\nBEGIN\n  \"hello\\0\"\nEND\n";

    struct Build {
      const char* prefix;
      const char* rc;  // nullptr: no resources
      const char* out;
    };
    const Build builds[] = {{"x86_64-w64-mingw32", "v64.rc", "v64.exe"},
                            {"i686-w64-mingw32", "v32.rc", "v32.exe"},
                            {"x86_64-w64-mingw32", "data.rc", "data.exe"},
                            {"x86_64-w64-mingw32", nullptr, "plain.exe"}};
    for (const Build& b : builds) {
      std::vector<std::string> link = {std::string(b.prefix) + "-gcc", "-o", *dir_ / b.out, main};
      if (b.rc != nullptr) {
        const std::string object = *dir_ / (std::string(b.out) + ".res.o");
        ASSERT_EQ(
            RunTool({std::string(b.prefix) + "-windres", *dir_ / b.rc, "-O", "coff", "-o", object}),
            0)
            << b.rc;
        link.push_back(object);
      }
      ASSERT_EQ(RunTool(link), 0) << b.out;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return *dir_ / name; }

  static TempDir* dir_;
};

TempDir* PeVersionTest::dir_ = nullptr;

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
  const std::string bytes = ReadAll(Path("v64.exe"));
  ASSERT_GT(bytes.size(), 1024u);
  TempDir scratch;
  const std::string copy = scratch / "cut.exe";
  for (std::size_t length = 0; length < bytes.size(); length += 509) {
    WriteAll(copy, bytes.substr(0, length));
    const std::string version = telvane::GetFileVersionString(copy);
    EXPECT_TRUE(version.empty() || version == "1.2.3.4") << length << ": " << version;
  }
}

TEST_F(PeVersionTest, DamagedHeadersAndResourceTreesAreSurvived) {
  // Overwrite every 4-byte word of the headers and of the resource section with values that make
  // offsets and sizes point far away or wrap around; the reader must stay inside the file (the
  // sanitizer build checks) and give either nothing or a four-part version.
  const std::string bytes = ReadAll(Path("v32.exe"));
  const std::size_t rsrc = bytes.find(".rsrc");
  ASSERT_NE(rsrc, std::string::npos);
  std::uint32_t rawOffset = 0;
  std::memcpy(&rawOffset, bytes.data() + rsrc + 20, 4);
  ASSERT_LT(rawOffset, bytes.size());
  std::vector<std::size_t> positions;
  for (std::size_t p = 0; p < 0x400 && p + 4 <= bytes.size(); p += 4) positions.push_back(p);
  for (std::size_t p = rawOffset; p < rawOffset + 0x400 && p + 4 <= bytes.size(); p += 4)
    positions.push_back(p);
  TempDir scratch;
  const std::string copy = scratch / "bad.exe";
  const std::regex fourParts("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+");
  for (std::size_t p : positions) {
    for (std::uint32_t value : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x80000010u, 0x00000000u}) {
      std::string damaged = bytes;
      std::memcpy(damaged.data() + p, &value, 4);
      WriteAll(copy, damaged);
      const std::string version = telvane::GetFileVersionString(copy);
      ASSERT_TRUE(version.empty() || std::regex_match(version, fourParts))
          << "offset " << p << ": " << version;
    }
  }
}

// The Steam version through the registry store of a system root of its own.
class SteamVersionTest : public PeVersionTest {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TempDir>();
    const char* saved = std::getenv("TELVANE_SYSTEM_ROOT");
    savedRoot_ = saved != nullptr ? saved : "";
    setenv("TELVANE_SYSTEM_ROOT", root_->path().c_str(), 1);
  }
  void TearDown() override {
    if (savedRoot_.empty())
      unsetenv("TELVANE_SYSTEM_ROOT");
    else
      setenv("TELVANE_SYSTEM_ROOT", savedRoot_.c_str(), 1);
  }
  void Register(const char* key, const std::string& command) {
    ASSERT_TRUE(telvane::RegCreateKey(telvane::RegistryRoot::ClassesRoot, key));
    ASSERT_TRUE(telvane::RegWriteValue(telvane::RegistryRoot::ClassesRoot, key, nullptr,
                                       telvane::kRegSz, command.c_str(),
                                       static_cast<std::uint32_t>(command.size() + 1)));
  }
  // A client folder holding `file` as a copy of `source`.
  std::string Install(const std::string& source, const std::string& file) {
    const std::string target = *root_ / ("Program Files/Steam/" + file);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::filesystem::copy_file(source, target);
    return target;
  }

  std::unique_ptr<TempDir> root_;
  std::string savedRoot_;
};

constexpr const char* kSteamKey = "steam\\Shell\\Open\\Command";
constexpr const char* kSteamLinkKey = "steamlink\\Shell\\Open\\Command";
const std::string kNotInstalled = "\xE6\x9C\xAA\xE5\xAE\x89\xE8\xA3\x85";  // 未安装 in UTF-8

TEST_F(SteamVersionTest, QuotedCommandWithArgumentsGivesTheClientVersion) {
  const std::string exe = Install(Path("v32.exe"), "steam.exe");
  Register(kSteamKey, "\"" + exe + "\" -- \"%1\"");
  EXPECT_EQ(telvane::GetSteamVersion(), "65535.0.7.300");
}

TEST_F(SteamVersionTest, NotInstalledCases) {
  EXPECT_EQ(telvane::GetSteamVersion(), kNotInstalled);              // no keys at all
  const std::string exe = *root_ / "Program Files/Steam/steam.exe";  // never created
  const std::string cases[] = {"\"" + exe + "\" -- \"%1\"", "", "\"/usr/bin/true\" -- \"%1\"",
                               "steam.exe"};
  for (const std::string& command : cases) {
    Register(kSteamKey, command);
    EXPECT_EQ(telvane::GetSteamVersion(), kNotInstalled) << command;
  }
}

TEST_F(SteamVersionTest, SteamLinkKeyIsUsedOnlyWhenTheSteamKeyCannotBeRead) {
  const std::string exe = Install(Path("v64.exe"), "steam.exe");
  Register(kSteamLinkKey, "\"" + exe + "\" \"%1\"");
  EXPECT_EQ(telvane::GetSteamVersion(), "1.2.3.4");
  // A command too long for the 260-byte read counts as no value.
  Register(kSteamKey, "\"" + exe + "\" " + std::string(300, 'x'));
  EXPECT_EQ(telvane::GetSteamVersion(), "1.2.3.4");
  // A readable steam command wins, even when its file is gone.
  Register(kSteamKey, "\"" + *root_ / "gone/steam.exe" + "\" \"%1\"");
  EXPECT_EQ(telvane::GetSteamVersion(), kNotInstalled);
}

TEST_F(SteamVersionTest, LetterCaseOfTheCommandDoesNotMatter) {
  const std::string exe = Install(Path("v64.exe"), "STEAM.EXE");
  Register(kSteamKey, "\"" + exe + "\" -silent \"%1\"");
  EXPECT_EQ(telvane::GetSteamVersion(), "1.2.3.4");
}

TEST_F(SteamVersionTest, ClientWithoutVersionResourceGivesZeros) {
  const std::string exe = Install(Path("plain.exe"), "steam.exe");
  Register(kSteamKey, "\"" + exe + "\" -- \"%1\"");
  EXPECT_EQ(telvane::GetSteamVersion(), "0.0.0.0");
}

TEST_F(SteamVersionTest, UnquotedCommandKeepsItsFirstCharacter) {
  const std::string exe = Install(Path("v64.exe"), "steam.exe");
  Register(kSteamKey, exe + " -- %1");
  EXPECT_EQ(telvane::GetSteamVersion(), "1.2.3.4");
}

}  // namespace
