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

// The test's own look at the sandbox: on Windows through "\\?\" paths, which the system takes
// verbatim, so a folder the installation named "con.txt" is listed and removed as the folder it
// is (a plain path would open the console and wait for input).
fs::path Verbatim(const fs::path& path) {
  return kWindows ? fs::path(L"\\\\?\\" + path.wstring()) : path;
}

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
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Verbatim(sandbox_.path() / "games"), ec);
    test::EnvironmentVariable::Remove("TELVANE_SYSTEM_ROOT");
  }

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

  // `path` relative to the sandbox, as TreeSnapshot names entries, without a trailing separator.
  std::string Relative(const fs::path& path) const {
    std::string text = path.lexically_relative(sandbox_.path()).string();
    while (!text.empty() && (text.back() == '/' || text.back() == kSep)) text.pop_back();
    return text;
  }

  // Every entry below the sandbox (relative path -> "<dir>" or the file's bytes), read verbatim.
  std::map<std::string, std::string> Snapshot() const {
    const fs::path root = Verbatim(sandbox_.path());
    const std::size_t prefix = root.wstring().size() + 1;
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::wstring full = entry.path().wstring();
      const std::string rel = fs::path(full.size() > prefix ? full.substr(prefix) : full).string();
      out[rel] = entry.is_directory() ? "<dir>" : test::ReadFile(entry.path());
    }
    return out;
  }

  // Entries of the sandbox that are new or changed since `before`.
  std::vector<std::string> Changed(const std::map<std::string, std::string>& before) const {
    std::vector<std::string> changed;
    for (const auto& [path, what] : Snapshot()) {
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
    fs::remove_all(Verbatim(sandbox_.path() / "games"));
    const auto before = Snapshot();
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
    const std::string installed = Relative(NativePath::FromText(dir));
    for (const std::string& path : Changed(before)) {
      EXPECT_TRUE(path == "games" || path.rfind(installed, 0) == 0) << path;
    }
    EXPECT_EQ(test::ReadFile(Outside() / "victim.txt"), "outside file\n");
  }
}

// Chosen directories whose own names Windows reads otherwise (a device, a trimmed dot, a stream, a
// reserved character; the text is used as typed): the installation either fails without writing
// anything, or writes only into the folder the file system makes of the text, below the chosen
// directory's parent - never beside it.
TEST_F(HostileInstallTreeTest, HostileChosenDirectoriesWriteNothingBesideThem) {
  // ("dir " and "x:y" too, by the same rules; but Wine makes folders of them that the test's own
  // tools cannot name or remove afterwards.)
  const std::vector<std::string> names = {"nul", "con.txt", "COM1", "dir.", "q?", "a|b"};
  for (const std::string& name : names) {
    SCOPED_TRACE("chosen directory [" + name + "]");
    std::error_code ec;
    fs::remove_all(Verbatim(sandbox_.path() / "games"), ec);
    fs::create_directories(sandbox_.path() / "games");
    const auto before = Snapshot();
    const std::string chosen = Chosen() + kSep + name;
    int extracted = -1;
    const std::string dir = Install(chosen, "vorta", extracted);
    EXPECT_EQ(dir, chosen + kSep + "vorta" + kSep);
    const std::vector<std::string> changed = Changed(before);
    if (extracted == 0) {
      // Where the system put it (Windows trims the dot of "dir." in every path alike).
      EXPECT_EQ(test::ReadFile(NativePath::FromText(dir + "res" + kSep + "readme.txt")),
                "read me\n");
      for (const std::string& path : changed) {
        EXPECT_EQ(path.rfind("games", 0), 0u) << path;
      }
    } else {
      // Nothing of the package anywhere; at most the empty folders the preparation made.
      const auto after = Snapshot();
      for (const std::string& path : changed) EXPECT_EQ(after.at(path), "<dir>") << path;
    }
    EXPECT_EQ(test::ReadFile(Outside() / "victim.txt"), "outside file\n");
  }
  if (!kWindows) GTEST_SKIP() << "these are ordinary folder names here";
}

// A folder link planted in the install folder where the package puts a folder: nothing is written
// through it and what it points at stays as it was. Windows replaces the link (a junction or a
// directory symbolic link) by a real folder and installs there. Under Wine the link is a Linux
// symbolic link, which Wine shows as a reparse point but will not remove (RemoveDirectoryW fails
// with ERROR_DIR_NOT_EMPTY for the folder it points at): there the extraction fails and the link
// stays, still with nothing written through it.
TEST_F(HostileInstallTreeTest, PlantedFolderLinksAreNeverWrittenThrough) {
  const std::string dir = InstallDirectory::Prepare(Chosen(), "vorta");
  const fs::path install = NativePath::FromText(dir);
  const std::string why = test::PlantFolderLink(Outside(), install / "res");
  if (!why.empty()) GTEST_SKIP() << why;
  const auto before = test::TreeSnapshot(Outside());

  int extracted = -1;
  EXPECT_EQ(Install(Chosen(), "vorta", extracted), dir);
  EXPECT_EQ(test::TreeSnapshot(Outside()), before);
  EXPECT_FALSE(fs::exists(Outside() / "readme.txt"));
  const LinkSafeTree tree(dir);
  if (extracted == 0) {
    // A real folder now (as the system reports it), holding the package's file.
    EXPECT_EQ(tree.KindOf(dir + "res"), LinkSafeTree::Kind::kFolder);
    EXPECT_EQ(test::ReadFile(install / "res" / "readme.txt"), "read me\n");
  } else {
    EXPECT_EQ(tree.KindOf(dir + "res"), LinkSafeTree::Kind::kLink);
  }
  std::error_code ec;
  fs::remove(install / "res", ec);
}

}  // namespace
}  // namespace telvane
