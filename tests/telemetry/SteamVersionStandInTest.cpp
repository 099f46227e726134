// The Steam client's version found through the registry store of the Linux stand-in, kept under
// a system root of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/Registry.h"
#include "telemetry/SystemFacts.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"
#include "tests/telemetry/PeFixture.h"

namespace {

using telvane::test::EnvironmentVariable;
using telvane::test::TempDir;

// The Steam version through the registry store of a system root of its own.
class SteamVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TempDir>();
    const char* saved = std::getenv("TELVANE_SYSTEM_ROOT");
    savedRoot_ = saved != nullptr ? saved : "";
    ASSERT_TRUE(EnvironmentVariable::Set("TELVANE_SYSTEM_ROOT", root_->path().string()));
  }
  void TearDown() override {
    if (savedRoot_.empty())
      EnvironmentVariable::Remove("TELVANE_SYSTEM_ROOT");
    else
      EnvironmentVariable::Set("TELVANE_SYSTEM_ROOT", savedRoot_);
  }
  static std::string Path(const std::string& name) { return telvane::test::PeFixturePath(name); }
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
