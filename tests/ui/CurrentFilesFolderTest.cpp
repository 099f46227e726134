// Where installed files are looked for before the folder is chosen: the registered install
// location when it is a usable absolute folder, else the default install directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/Registry.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "ui/AppRegistration.h"
#include "ui/CurrentFilesFolder.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

void Register(const std::string& app, const std::string& location) {
  const std::string key = MachineKeyPath(app);
  ASSERT_TRUE(RegCreateKey(RegistryRoot::LocalMachine, key.c_str()));
  ASSERT_TRUE(RegWriteValue(RegistryRoot::LocalMachine, key.c_str(), "InstallLocation", kRegSz,
                            location.c_str(), static_cast<std::uint32_t>(location.size() + 1)));
}

TEST(CurrentFilesFolderTest, RegisteredLocationOnlyWhenUsable) {
  test::TempDir root;
  test::ScopedEnv env;
  env.Set("TELVANE_SYSTEM_ROOT", root.path().string());
  const fs::path games = root.path() / "games" / "app";
  fs::create_directories(games);
  fs::create_directories(root.path() / "real");
  std::error_code ec;
  fs::create_directory_symlink(root.path() / "real", root.path() / "linked", ec);
  const bool links = !ec;

  const struct {
    const char* name;
    std::string registered;  // empty: nothing registered
    bool used;
  } cases[] = {
      {"nothing registered", "", false},
      {"existing folder with separator", games.string() + "/", true},
      {"existing folder", games.string(), true},
      {"relative", "games/app", false},
      {"missing", (root.path() / "gone").string(), false},
      {"a file", (root.path() / "file").string(), false},
      {"dot-dot component", games.string() + "/../app", false},
      {"root alone", "/", false},
      {"control character", games.string() + "\n", false},
      {"link", (root.path() / "linked").string(), false},
  };
  {
    std::FILE* f = std::fopen((root.path() / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "link" && !links) continue;
    // A fresh application each time, so nothing of an earlier row is read.
    const std::string app = "app" + std::to_string(n++);
    if (!c.registered.empty()) Register(app, c.registered);
    const std::string expected = c.used ? c.registered : root.path().string() + "/opt/Telvane/" + app + "/";
    EXPECT_EQ(CurrentFilesFolder::Choose(app), expected);
  }
  // A name that cannot be a key of its own is never looked up.
  EXPECT_EQ(CurrentFilesFolder::Registered("a\\b"), "");
}

}  // namespace
}  // namespace telvane
