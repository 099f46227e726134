// The install directory: the default under the Program Files folder, composition of the chosen
// directory with the application's folder, names that never become a folder, and preparation on
// disk (one level each, failures left to the engine).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "ui/InstallDirectory.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

TEST(InstallDirectoryTest, DefaultUnderProgramFiles) {
  test::TempDir root;
  test::ScopedEnv env;
  env.Set("TELVANE_SYSTEM_ROOT", root.path().string());
  EXPECT_EQ(InstallDirectory::DefaultText(), root.path().string() + "/opt/Telvane");
}

TEST(InstallDirectoryTest, Composition) {
  struct Case {
    const char* text;
    const char* app;
    const char* expected;
  };
  const Case cases[] = {
      {"/games", "app", "/games/app/"},
      {"/games/", "app", "/games/app/"},         // no second separator
      {"/games//", "app", "/games//app/"},       // the text is used as it stands
      {"/my games", "demo app", "/my games/demo app/"},
      {"/games", "", "/games/"},                 // never a folder: the chosen directory itself
      {"/games", ".", "/games/"},
      {"/games", "..", "/games/"},
      {"/games", "a/b", "/games/"},
      {"/games", "..\\x", "/games/"},
      {"/games", "a\nb", "/games/"},
      {"/games", "a\x7f", "/games/"},
      {"/games", "...", "/games/.../"},          // an ordinary (odd) name
      {"/games", "应用", "/games/应用/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallDirectory::Compose(c.text, c.app), c.expected) << c.text << " + " << c.app;
  }
}

TEST(InstallDirectoryTest, EmptyTextMeansTheDefault) {
  test::TempDir root;
  test::ScopedEnv env;
  env.Set("TELVANE_SYSTEM_ROOT", root.path().string());
  EXPECT_EQ(InstallDirectory::Compose("", "app"), root.path().string() + "/opt/Telvane/app/");
}

// A relative text (typed, or the default when the system root is given relative) is taken
// against the start folder, for the engine and for the completion alike.
TEST(InstallDirectoryTest, RelativeTextIsTakenAgainstTheStartFolder) {
  test::TempDir dir;
  const fs::path testFolder = fs::current_path();
  const std::string start = fs::canonical(dir.path()).string();
  fs::current_path(start);
  test::ScopedEnv env;
  env.Set("TELVANE_SYSTEM_ROOT", "sys");
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"games", start + "/games/app/"},
      {"games/", start + "/games/app/"},
      {"./games", start + "/./games/app/"},
      {"../games", start + "/../games/app/"},  // resolved by the system, as typed
      {"", start + "/sys/opt/Telvane/app/"},
      {"/abs/games", "/abs/games/app/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallDirectory::Compose(c.text, "app"), c.expected) << c.text;
  }
  EXPECT_EQ(InstallDirectory::Prepare("games", "app"), start + "/games/app/");
  EXPECT_TRUE(fs::is_directory(start + "/games/app"));
  fs::current_path(testFolder);
}

TEST(InstallDirectoryTest, PrepareCreatesOneLevelEach) {
  test::TempDir dir;
  const std::string chosen = dir / "games";
  EXPECT_EQ(InstallDirectory::Prepare(chosen, "app"), chosen + "/app/");
  EXPECT_TRUE(fs::is_directory(chosen + "/app"));

  // A missing parent of the chosen directory is not created; the engine decides later.
  const std::string deep = dir / "missing/games";
  EXPECT_EQ(InstallDirectory::Prepare(deep, "app"), deep + "/app/");
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // A refused name: the chosen directory itself, nothing made for the name.
  testing::internal::CaptureStdout();
  EXPECT_EQ(InstallDirectory::Prepare(chosen, ".."), chosen + "/");
  const std::string line = testing::internal::GetCapturedStdout();
  EXPECT_NE(line.find(chosen + "/"), std::string::npos) << line;
}

}  // namespace
}  // namespace telvane
