/*
 * Creates desktop launcher files in temporary directories, then reads them back as a launcher
 * would: the entry is parsed, its Exec value is split into arguments, and some files also go
 * through desktop-file-validate. The first group of tests passes the target folder directly. The
 * fixture's tests redirect the home and configuration directories and let the code find the
 * desktop folder itself. Standard output is captured around most calls, because creating a link
 * prints a result line that several tests compare exactly.
 */
#include "platform/ShellLink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/ModulePath.h"
#include "tests/platform/HelperStubs.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/DesktopEntry.h"
#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

// The keys of a desktop entry's main group, with the file format's string escapes undone. Fails the
// test on a missing group header or a repeated key.
std::map<std::string, std::string> ParseEntry(const std::string& text) {
  // The shared parser collects what it finds wrong in a string. Expecting that string to be empty
  // is a non-fatal check, so the keys are returned and the caller's own checks still run.
  std::string problems;
  auto keys = test::ParseDesktopEntry(text, &problems);
  EXPECT_EQ(problems, "");
  return keys;
}

// Splits an Exec value into arguments as a launcher does (quoting rules of the Desktop Entry
// format). Fails the test on characters that are reserved outside quotes, a field code inside
// quotes and an unterminated quote.
std::vector<std::string> SplitExec(const std::string& exec) {
  std::string problems;
  auto args = test::SplitExec(exec, &problems);
  EXPECT_EQ(problems, "");
  return args;
}

// True only if the tool ran and exited with 0. Anything it prints, warnings included, fails the
// test separately, and a missing tool gives a nonzero shell status.
bool Validates(const fs::path& file) {
  // The quotes keep a path with blanks, such as "Vorta Client.desktop", one argument. Standard
  // error is merged in because popen hands back only standard output.
  const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  // Called after the output has been read to its end. It waits for the command and returns its
  // wait status, which is 0 only for a normal exit with code 0.
  const int status = pclose(pipe);
  EXPECT_EQ(output, "") << "desktop-file-validate on " << file;
  return status == 0;
}

// The mask removes the file type and keeps the permission, set-id and sticky bits: 0100755 becomes
// 0755. If stat fails, the zeroed structure gives 0.
unsigned Mode(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ShellLinkTest, NullFolderFailsAndWritesNothing) {
  test::TempDir dir;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(
      CreateShellLink("/opt/App/client.exe", "", nullptr, "x.desktop", nullptr, 0, nullptr, 1));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Only the last extension of the file name is dropped, so "run.me.sh" gives "run.me". Dots in the
// directory do not count, and the leading dot of ".hidden" does not start an extension.
TEST(ShellLinkTest, WithoutLinkNameTheLinkIsNamedAfterTheTarget) {
  struct Case {
    const char* target;
    const char* expectedFile;  // null: refused
  } cases[] = {
      {"/opt/App/client.exe", "client.desktop"},
      {"/opt/App/client", "client.desktop"},
      {"/opt/App.d/run.me.sh", "run.me.desktop"},
      {"/opt/App/.hidden", ".hidden.desktop"},
      {"client.exe", nullptr},  // no directory part
      {"/opt/App/", nullptr},   // no file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // A new directory for each case, so that counting its entries below sees only this case's
    // file.
    test::TempDir dir;
    ::testing::internal::CaptureStdout();
    const bool ok =
        CreateShellLink(c.target, "", dir.path().c_str(), nullptr, nullptr, 0, nullptr, 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (c.expectedFile == nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(fs::is_empty(dir.path()));
      // A refused target has no link to inspect, so the remaining checks are skipped.
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, "CreateShellLink save result 0\n");
    const fs::path link = dir.path() / c.expectedFile;
    ASSERT_TRUE(fs::exists(link));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
    // The name loses its extension, but Exec must still hold the target in full.
    EXPECT_EQ(SplitExec(ParseEntry(ReadFile(link))["Exec"]), std::vector<std::string>{c.target});
  }
}

TEST(ShellLinkTest, EntryCarriesTargetArgumentsIconNameAndComment) {
  test::TempDir dir;
  ::testing::internal::CaptureStdout();
  // The argument string is split with its quotes honoured: "a b" stays one argument and the empty
  // pair of quotes becomes an empty argument, giving four after the target.
  ASSERT_TRUE(CreateShellLink("/opt/Vorta/client.exe", "-autostart --mode \"a b\" \"\"",
                              dir.path().c_str(), "Vorta Client.desktop", "/opt/Vorta/client.ico",
                              0x0741, "The Vorta client", 1));
  ::testing::internal::GetCapturedStdout();
  const fs::path link = dir.path() / "Vorta Client.desktop";
  // The launcher has to be executable as well as readable, hence 0755 and not the usual 0644 of a
  // text file.
  EXPECT_EQ(Mode(link), 0755u);
  auto keys = ParseEntry(ReadFile(link));
  EXPECT_EQ(keys["Type"], "Application");
  // No title is passed in; it comes from the link's file name without ".desktop".
  EXPECT_EQ(keys["Name"], "Vorta Client");
  EXPECT_EQ(keys["Comment"], "The Vorta client");
  EXPECT_EQ(keys["Icon"], "/opt/Vorta/client.ico");
  EXPECT_EQ(SplitExec(keys["Exec"]),
            (std::vector<std::string>{"/opt/Vorta/client.exe", "-autostart", "--mode", "a b", ""}));
  EXPECT_TRUE(Validates(link));
}

TEST(ShellLinkTest, HostileCharactersInPathsStayLiteral) {
  // Blanks, quotes, shell and field-code characters, backslashes and a line break in the target,
  // the arguments, the icon and the description must reach the program unchanged.
  const std::string target = "/opt/My \"Quoted\" App/$HOME `id` 100% \\dir/client.exe";
  test::TempDir dir;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(CreateShellLink(target.c_str(), "--x=$(reboot) 50% \"a\\\"b\"", dir.path().c_str(),
                              "app.desktop", "/icons/a b\\c.png", 0, "line one\nline two", 1));
  ::testing::internal::GetCapturedStdout();
  const fs::path link = dir.path() / "app.desktop";
  const std::string text = ReadFile(link);
  auto keys = ParseEntry(text);
  // The escaped quote inside the last argument arrives as a plain one, a"b, and "$(reboot)" stays
  // text instead of being run.
  EXPECT_EQ(SplitExec(keys["Exec"]),
            (std::vector<std::string>{target, "--x=$(reboot)", "50%", "a\"b"}));
  EXPECT_EQ(keys["Icon"], "/icons/a b\\c.png");
  EXPECT_EQ(keys["Comment"], "line one\nline two");
  // One line per key plus one for the group header. A line break written raw from the description
  // would raise the count and could start a key of its own.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(keys.size() + 1))
      << "every key stays on one line:\n"
      << text;
  EXPECT_TRUE(Validates(link));
}

TEST(ShellLinkTest, NullTargetPointsAtThisProgram) {
  test::TempDir dir;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(CreateShellLink(nullptr, nullptr, dir.path().c_str(), "self.desktop", nullptr, 0,
                              nullptr, 1));
  ::testing::internal::GetCapturedStdout();
  auto keys = ParseEntry(ReadFile(dir.path() / "self.desktop"));
  // With a null target the link starts the running program, and null arguments add nothing after
  // its path.
  EXPECT_EQ(SplitExec(keys["Exec"]), std::vector<std::string>{GetModuleFilePath()});
  // Asked with count, since operator[] would insert an empty entry and hide the difference between
  // a missing key and an empty one. Null description and icon leave their keys out altogether.
  EXPECT_EQ(keys.count("Comment"), 0u);
  EXPECT_EQ(keys.count("Icon"), 0u);
}

TEST(ShellLinkTest, LinkNameMustBeAFileName) {
  test::TempDir dir;
  // The links go one level down, so a name that climbs out with "../" would land inside the
  // temporary directory, where the last check can see it.
  fs::create_directory(dir.path() / "inner");
  // An empty name is refused here, unlike a null one, which means that the name is taken from the
  // target.
  for (const char* name : {"../escape.desktop", "sub/x.desktop", "..", ".", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CreateShellLink("/opt/a/b", "", (dir.path() / "inner").c_str(), name, nullptr, 0,
                                 nullptr, 1));
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "inner"));
  EXPECT_FALSE(fs::exists(dir.path() / "escape.desktop"));
}

TEST(ShellLinkTest, UnwritableFolderFailsWithTrace) {
  test::TempDir dir;
  ::testing::internal::CaptureStdout();
  // The folder is not created on demand, so saving fails. The printed line must then carry a
  // result other than 0.
  EXPECT_FALSE(CreateShellLink("/opt/a/client", "", (dir.path() / "missing").c_str(), nullptr,
                               nullptr, 0, nullptr, 1));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // A search from the end limited to position 0 tests whether the output starts with this text.
  EXPECT_EQ(out.rfind("CreateShellLink save result ", 0), 0u) << out;
  EXPECT_NE(out, "CreateShellLink save result 0\n");
}

// Redirects both places the desktop folder is derived from, so no test touches the real desktop.
// The "cfg" directory is only named, not created: a test that wants a user-dirs file makes it
// itself.
class DesktopShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path().string());
    env_.Set("XDG_CONFIG_HOME", (home_.path() / "cfg").string());
  }
  test::TempDir home_;
  test::ScopedEnv env_;
};

TEST_F(DesktopShortcutTest, GoesToHomeDesktopAndCreatesIt) {
  ::testing::internal::CaptureStdout();
  const char* path = CreateDesktopShortcut("/opt/Telvane/vorta/client.exe", "", "Telvane",
                                           "/opt/Telvane/vorta/client.exe.ico");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(path, nullptr);
  // With no user-dirs file the folder falls back to "Desktop" under the home directory, which did
  // not exist before the call.
  EXPECT_EQ(std::string(path), (home_.path() / "Desktop/Telvane.desktop").string());
  EXPECT_EQ(out, "CreateShellLink save result 0\n");
  auto keys = ParseEntry(ReadFile(path));
  EXPECT_EQ(keys["Name"], "Telvane");
  // The display name serves three times: as file name, as Name and as Comment.
  EXPECT_EQ(keys["Comment"], "Telvane");
  EXPECT_EQ(keys["Icon"], "/opt/Telvane/vorta/client.exe.ico");
  EXPECT_EQ(SplitExec(keys["Exec"]), std::vector<std::string>{"/opt/Telvane/vorta/client.exe"});
  EXPECT_EQ(Mode(path), 0755u);
}

TEST_F(DesktopShortcutTest, FollowsUserDirsAndReusesOneBuffer) {
  fs::create_directories(home_.path() / "cfg");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the shortcut code reads it.
  std::ofstream(home_.path() / "cfg/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  ::testing::internal::CaptureStdout();
  const char* first = CreateDesktopShortcut("/opt/a/client", "", "Erste", nullptr);
  ASSERT_NE(first, nullptr);
  // Has to be checked before the second call, which overwrites the text that first points to.
  EXPECT_EQ(std::string(first), (home_.path() / "Schreibtisch/Erste.desktop").string());
  const char* second = CreateDesktopShortcut("/opt/a/client", "", "Zweite", nullptr);
  ::testing::internal::GetCapturedStdout();
  ASSERT_NE(second, nullptr);
  // Compares the two pointers, not their texts. Callers must copy the path if they need it beyond
  // the next call.
  EXPECT_EQ(first, second) << "one process-wide buffer";
  // The older pointer now shows the newer path, although both launcher files exist.
  EXPECT_EQ(std::string(first), (home_.path() / "Schreibtisch/Zweite.desktop").string());
  EXPECT_TRUE(fs::exists(home_.path() / "Schreibtisch/Erste.desktop"));
}

// The desktop launcher is marked trusted through gio; its output never reaches ours.
TEST_F(DesktopShortcutTest, MarksTheLauncherTrusted) {
  test::HelperStubs stubs(home_.path() / "stubs", env_, {"gio"});
  ::testing::internal::CaptureStdout();
  const char* path = CreateDesktopShortcut("/opt/a/client", "", "Telvane", nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "CreateShellLink save result 0\n");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(stubs.Runs(), std::vector<std::string>{"gio [set] [" + std::string(path) +
                                                   "] [metadata::trusted] [true]"});
  // Without gio the launcher is made all the same.
  env_.Set("PATH", (home_.path() / "nothing").string());
  ::testing::internal::CaptureStdout();
  EXPECT_NE(CreateDesktopShortcut("/opt/a/client", "", "Other", nullptr), nullptr);
  ::testing::internal::GetCapturedStdout();
}

// The display name comes from the server: its control characters and separators become '_', so
// the launcher is one plain file on the desktop; its contents (Name, Comment) keep the name as it
// is.
TEST_F(DesktopShortcutTest, DisplayNameBecomesOnePlainFileName) {
  struct Case {
    std::string displayName;
    std::string fileName;
  };
  // Each offending byte becomes its own '_', so "\r\n" turns into two. Dots are kept, because
  // without separators ".." cannot climb. The literal is split before "C" since a hex escape would
  // otherwise take that letter as another digit.
  const Case cases[] = {
      {"Tel\nvane\r\nSetup", "Tel_vane__Setup.desktop"},
      {"A\tB\x01\x1f\x7f" "C", "A_B___C.desktop"},
      {"../../evil", ".._.._evil.desktop"},
      {"..\\..\\evil", ".._.._evil.desktop"},
      {"Telvane \xE5\xAE\x89\xE8\xA3\x85", "Telvane \xE5\xAE\x89\xE8\xA3\x85.desktop"},
      // Device names are Windows' own: here they are plain names.
      {"NUL", "NUL.desktop"},
      {"CON.txt", "CON.txt.desktop"},
  };
  const fs::path desktop = home_.path() / "Desktop";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Clears the previous case's launcher, so the listing below must hold exactly one file. The
    // call creates the folder again.
    fs::remove_all(desktop);
    ::testing::internal::CaptureStdout();
    const char* path = CreateDesktopShortcut("/opt/a/client", "", c.displayName.c_str(), nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(path, nullptr) << out;
    EXPECT_EQ(std::string(path), (desktop / c.fileName).string());
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(desktop))
      files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{c.fileName});
    auto keys = ParseEntry(ReadFile(desktop / c.fileName));
    // Cleaning applies to the file name only. The original text, line breaks included, comes back
    // from the entry once its escapes are undone.
    EXPECT_EQ(keys["Comment"], c.displayName);
    EXPECT_EQ(keys["Name"], c.displayName);
  }
  // Two levels above "Desktop" is the parent of the home directory, where "../../evil" would have
  // ended up if taken as a path.
  EXPECT_FALSE(fs::exists(home_.path().parent_path() / "evil.desktop"));
}

}  // namespace
}  // namespace telvane
