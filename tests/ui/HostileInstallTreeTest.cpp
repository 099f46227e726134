// Hostile application names, install folders and planted links, through the real steps of an
// installation: the install directory's preparation, the engine's extraction into it (through the
// link-safe tree), and the completion's icon, marker file and per-machine registration. Whatever
// the name, every file lands in the folder the registry names, and nothing outside the chosen
// directory is written. Where Windows names apply (the Windows build, run under Wine) device
// names, trailing dots and blanks, ':' streams and reserved characters are such names; elsewhere
// they are ordinary folder names.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Extract7z.h"
#include "platform/LinkSafeTree.h"
#include "platform/NativePath.h"
#include "platform/PathRules.h"
#include "platform/Registry.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/FolderLink.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeSnapshot.h"
#include "ui/AppRegistration.h"
#include "ui/InstallCompletion.h"
#include "ui/InstallDirectory.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

const bool kWindows = PathRules::WindowsNames();
const char kSep = NativePath::Separator();

class HostileInstallTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Linux registry stand-in keeps its store under the system root; Windows uses its own.
    test::EnvironmentVariable::Set("TELVANE_SYSTEM_ROOT", (system_.path() / "root").string());
    const fs::path source = work_.path() / "source";
    test::WriteFile(source / "res" / "readme.txt", "read me\n");
    test::WriteFile(source / "client.exe.tmp", "client\n");
    archive_ = work_.path() / "package.7z";
    ASSERT_EQ(test::Make7z(archive_, {source / "res", source / "client.exe.tmp"}, {}), 0);
    test::WriteFile(Outside() / "victim.txt", "outside file\n");
  }
  void TearDown() override { test::EnvironmentVariable::Remove("TELVANE_SYSTEM_ROOT"); }

  fs::path Outside() const { return sandbox_.path() / "outside"; }
  std::string Chosen() const { return NativePath::ToText(sandbox_.path() / "games"); }

  // Prepares the install directory for the texts, extracts the package into it the way the engine
  // does, and runs the completion's file and registry steps. Returns the install directory.
  std::string Install(const std::string& dirText, const std::string& appName, int& extracted) {
    testing::internal::CaptureStdout();
    const std::string dir = InstallDirectory::Prepare(dirText, appName);
    extracted = Extract7z(archive_.wstring(), NativePath::ToWide(dir), nullptr);
    InstallCompletion::Parameters run;
    run.appName = appName;
    run.appNameDefaulted = true;  // the program's own icon: no request
    run.displayName = "Telvane";
    run.clientExeName = "telvane";
    InstallCompletion completion(run);
    EXPECT_EQ(completion.ComposeInstallDir(dirText), dir);
    completion.StoreIcon();
    completion.ComposeClientExePath();
    completion.WriteAppRegistration(MachineKeyPath(appName));
    testing::internal::GetCapturedStdout();
    return dir;
  }

  static std::string InstallLocation(const std::string& appName) {
    char buffer[1024] = {};
    if (!RegReadValue(RegistryRoot::LocalMachine, MachineKeyPath(appName).c_str(),
                      "InstallLocation", buffer, sizeof buffer - 1)) {
      return "<missing>";
    }
    return buffer;
  }

  // Entries of the sandbox that are new or changed since `before`.
  std::vector<std::string> Changed(const std::map<std::string, std::string>& before) const {
    std::vector<std::string> changed;
    for (const auto& [path, what] : test::TreeSnapshot(sandbox_.path())) {
      const auto old = before.find(path);
      if (old == before.end() || old->second != what) changed.push_back(path);
    }
    return changed;
  }

  test::TempDir system_;
  test::TempDir work_;
  test::TempDir sandbox_;
  fs::path archive_;
};

// Application names: one that can be a folder becomes the application's folder below the chosen
// directory; any other installs into the chosen directory itself. Either way every file of the
// installation is in that folder, which the registration and the marker file name.
TEST_F(HostileInstallTreeTest, ApplicationNamesNeverLeadOutOfTheChosenDirectory) {
  const struct {
    std::string name;
    bool windowsName;  // refused as a folder where Windows names apply, a folder elsewhere
  } cases[] = {
      {"vorta", false},  // the ordinary case, for contrast
      {"CON", true},      {"nul", true},       {"nul.txt", true},  {"COM1", true},
      {"lpt1.log", true}, {"aux ", true},      {"trail.", true},   {"blank ", true},
      {"...", true},      {".. ", true},       {"a:b", true},      {"x::$DATA", true},
      {"q?", true},       {"st*r", true},      {"a<b>", true},     {"p|q", true},
      {"quo\"te", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("application name [" + c.name + "]");
    fs::remove_all(sandbox_.path() / "games");
    const auto before = test::TreeSnapshot(sandbox_.path());
    int extracted = -1;
    const std::string dir = Install(Chosen(), c.name, extracted);
    const bool folder = !(kWindows && c.windowsName);
    EXPECT_EQ(dir, Chosen() + kSep + (folder ? c.name + kSep : std::string()));
    EXPECT_EQ(extracted, 0);
    EXPECT_EQ(test::ReadFile(NativePath::FromText(dir + "res" + kSep + "readme.txt")), "read me\n");
    EXPECT_EQ(test::ReadFile(NativePath::FromText(dir + "telvane.app")), c.name);
    EXPECT_TRUE(fs::is_regular_file(NativePath::FromText(dir + "telvane.ico")));
    // Registered as a key of its own name, with the folder the files are in.
    EXPECT_EQ(InstallLocation(c.name), dir);
    // Everything written is below the install directory, as the file system names it.
    const std::string installed =
        NativePath::ToText(fs::relative(NativePath::FromText(dir), sandbox_.path()));
    for (const std::string& path : Changed(before)) {
      EXPECT_TRUE(path == "games" || path.rfind(installed, 0) == 0) << path;
    }
    EXPECT_EQ(test::ReadFile(Outside() / "victim.txt"), "outside file\n");
  }
}

// Chosen directories whose own names Windows reads otherwise (a device, a trimmed dot or blank, a
// stream, a reserved character): the installation either fails without writing anything, or
// writes only into the folder the file system makes of the text - never beside it.
TEST_F(HostileInstallTreeTest, HostileChosenDirectoriesWriteNothingBesideThem) {
  const std::vector<std::string> names = {"nul", "con.txt", "COM1", "dir.", "dir ", "x:y", "q?",
                                          "a|b"};
  for (const std::string& name : names) {
    SCOPED_TRACE("chosen directory [" + name + "]");
    fs::remove_all(sandbox_.path() / "games");
    fs::create_directories(sandbox_.path() / "games");
    const auto before = test::TreeSnapshot(sandbox_.path());
    const std::string chosen = Chosen() + kSep + name;
    int extracted = -1;
    const std::string dir = Install(chosen, "vorta", extracted);
    EXPECT_EQ(dir, chosen + kSep + "vorta" + kSep);
    // The folder the system makes of the text (Windows trims a trailing dot or blank), if any.
    const fs::path system = fs::absolute(NativePath::FromText(dir));
    const std::vector<std::string> changed = Changed(before);
    if (extracted == 0) {
      EXPECT_EQ(test::ReadFile(system / "res" / "readme.txt"), "read me\n");
      const std::string installed = NativePath::ToText(fs::relative(system, sandbox_.path()));
      for (const std::string& path : changed) {
        EXPECT_TRUE(installed.rfind(path, 0) == 0 || path.rfind(installed, 0) == 0) << path;
      }
    } else {
      // Nothing of the package anywhere; at most the empty folders the preparation made.
      for (const std::string& path : changed) {
        EXPECT_EQ(test::TreeSnapshot(sandbox_.path()).at(path), "<dir>") << path;
      }
    }
    EXPECT_EQ(test::ReadFile(Outside() / "victim.txt"), "outside file\n");
  }
  if (!kWindows) GTEST_SKIP() << "these are ordinary folder names here";
}

// Folder links planted in the install folder where the package puts a folder: the extraction
// replaces each by a real folder and writes nothing through it; what it points at stays as it
// was. (Under Wine the link is a Linux symbolic link, which Wine shows as a reparse point.)
TEST_F(HostileInstallTreeTest, PlantedFolderLinksAreReplacedNotFollowed) {
  const std::string dir = InstallDirectory::Prepare(Chosen(), "vorta");
  const fs::path install = NativePath::FromText(dir);
  const std::string why = test::PlantFolderLink(Outside(), install / "res");
  if (!why.empty()) GTEST_SKIP() << why;
  const auto before = test::TreeSnapshot(Outside());

  int extracted = -1;
  EXPECT_EQ(Install(Chosen(), "vorta", extracted), dir);
  EXPECT_EQ(extracted, 0);
  EXPECT_EQ(test::TreeSnapshot(Outside()), before);
  EXPECT_FALSE(fs::exists(Outside() / "readme.txt"));
  // A real folder now (as the system reports it), holding the package's file.
  const LinkSafeTree tree(dir);
  EXPECT_EQ(tree.KindOf(dir + "res"), LinkSafeTree::Kind::kFolder);
  EXPECT_EQ(test::ReadFile(install / "res" / "readme.txt"), "read me\n");
}

}  // namespace
}  // namespace telvane
