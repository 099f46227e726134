/*
 * Checks how the system, temporary, configuration, desktop and runtime folders are derived from
 * environment variables, and when a private folder is accepted. Most tests run a table of cases,
 * setting or unsetting the variables before they ask for the folder. Where the result must exist
 * on disk, lstat then checks its type, owner and mode. The tests of the default temporary folder
 * work on the real one under /tmp, the others on temporary folders or on paths that are only
 * compared as text.
 */
#include "platform/SystemPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

TEST(SystemPathsTest, SystemRootAndProgramFiles) {
  struct Case {
    const char* root;  // null: unset
    const char* expectedRoot;
    const char* expectedProgramFiles;
  } cases[] = {
      {nullptr, "/", "/opt"},
      {"", "/", "/opt"},
      {"/srv/sandbox", "/srv/sandbox", "/srv/sandbox/opt"},
      {"/srv/sandbox//", "/srv/sandbox", "/srv/sandbox/opt"},
      {"/", "/", "/opt"},
  };
  // An empty variable counts as unset, and trailing slashes are dropped: "/srv/sandbox//" gives
  // "/srv/sandbox". The root "/" keeps its slash, yet the program folder is "/opt" and not
  // "//opt".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root ? c.root : "(unset)");
    test::ScopedEnv env;
    if (c.root)
      env.Set("TELVANE_SYSTEM_ROOT", c.root);
    else
      env.Unset("TELVANE_SYSTEM_ROOT");
    EXPECT_EQ(GetSystemRoot(), c.expectedRoot);
    EXPECT_EQ(GetProgramFilesFolder(), c.expectedProgramFiles);
  }
  test::ScopedEnv env;
  env.Set("TELVANE_SYSTEM_ROOT", "/r");
  // The joined path has exactly one slash between root and rest, whether or not the argument
  // starts with one.
  EXPECT_EQ(SystemRootPath("var/lib/x"), "/r/var/lib/x");
  EXPECT_EQ(SystemRootPath("/etc/machine-id"), "/r/etc/machine-id");
  env.Unset("TELVANE_SYSTEM_ROOT");
  EXPECT_EQ(SystemRootPath("etc/machine-id"), "/etc/machine-id");
}

std::string PrivateTmpFolder() {
  return "/tmp/telvane-" + std::to_string(getuid());
}

TEST(SystemPathsTest, TempFolderIsTmpdirOrAPrivateFolderUnderTmpAndEndsWithSeparator) {
  struct Case {
    const char* tmpdir;
    std::string expected;
  } cases[] = {{nullptr, PrivateTmpFolder() + "/"},
               {"", PrivateTmpFolder() + "/"},
               {"/var/tmp", "/var/tmp/"},
               {"/scratch/", "/scratch/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    test::ScopedEnv env;
    if (c.tmpdir)
      env.Set("TMPDIR", c.tmpdir);
    else
      env.Unset("TMPDIR");
    // The result ends with one separator: "/var/tmp" gains a slash, while "/scratch/" does not get
    // a second one.
    EXPECT_EQ(GetTempFolder(), c.expected);
  }
  // The default folder is this user's own and closed to everyone else.
  struct stat st {};
  // The folder exists by now because the unset and empty cases above asked for it. lstat looks at
  // the entry itself, so a link to a suitable folder would not pass.
  ASSERT_EQ(lstat(PrivateTmpFolder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SystemPathsTest, PrivateFolderRefusesWhatAnotherUserCouldControl) {
  test::TempDir base;
  const fs::path target = base.path() / "private";
  test::TempDir elsewhere;
  struct Case {
    const char* name;
    std::function<void()> prepare;  // what is found at the folder's place
    bool accepted;
  } cases[] = {
      {"missing: created", [] {}, true},
      {"own folder with mode 0700", [&] { fs::create_directory(target); }, true},
      {"own folder opened to everyone: closed again",
       [&] {
         fs::create_directory(target);
         ASSERT_EQ(chmod(target.c_str(), 0777), 0);
       },
       true},
      {"folder of another user",
       [&] {
         fs::create_directory(target);
         ASSERT_EQ(chmod(target.c_str(), 0700), 0);
         // The owner 4242 stands for any user other than the one running the test, and the check
         // after the call looks for the same number. Giving a folder away needs root rights.
         ASSERT_EQ(chown(target.c_str(), 4242, 4242), 0);  // the tests run as root
       },
       false},
      {"link to a folder of ours", [&] { fs::create_directory_symlink(elsewhere.path(), target); },
       false},
      {"dangling link", [&] { fs::create_directory_symlink(base.path() / "nowhere", target); },
       false},
      {"plain file in the way", [&] { std::ofstream(target) << "x"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with nothing at the target. remove_all deletes a link left by the previous
    // case without touching the folder it points at.
    fs::remove_all(target);
    c.prepare();
    // The argument carries a trailing slash and the accepted result does not. Refusal is reported
    // as an empty string.
    EXPECT_EQ(EnsurePrivateFolder(target.string() + "/"), c.accepted ? target.string() : "");
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    if (c.accepted) {
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_uid, 4242u);  // left as found
    }
  }
  // Only absolute paths are accepted, so a relative or empty one yields the empty string.
  EXPECT_EQ(EnsurePrivateFolder("relative/folder"), "");
  EXPECT_EQ(EnsurePrivateFolder(""), "");
}

TEST(SystemPathsTest, ConfigAndDesktopFollowXdgRules) {
  test::TempDir home;
  const std::string h = home.path().string();
  struct Case {
    const char* name;
    const char* userDirs;  // content of $XDG_CONFIG_HOME/user-dirs.dirs; null: no file
    std::string expected;
  } cases[] = {
      {"no file", nullptr, h + "/Desktop"},
      {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", h + "/Bureau"},
      {"absolute", "XDG_DESKTOP_DIR=\"/data/desk/\"\n", "/data/desk"},
      {"commented out", "# XDG_DESKTOP_DIR=\"$HOME/Nope\"\n", h + "/Desktop"},
      {"other keys only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", h + "/Desktop"},
      {"last wins", "XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n", h + "/B"},
      {"blank in name", "XDG_DESKTOP_DIR=\"$HOME/My Desk\"\n", h + "/My Desk"},
      {"relative value ignored", "XDG_DESKTOP_DIR=\"Desk\"\n", h + "/Desktop"},
  };
  // Only an absolute value or one starting with $HOME counts; otherwise the desktop is "Desktop"
  // under the home folder. A trailing slash is dropped, so "/data/desk/" gives "/data/desk".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir config;
    test::ScopedEnv env;
    env.Set("HOME", h);
    env.Set("XDG_CONFIG_HOME", config.path().string());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before GetDesktopFolder reads it.
    if (c.userDirs) std::ofstream(config.path() / "user-dirs.dirs") << c.userDirs;
    EXPECT_EQ(GetUserConfigFolder(), config.path().string());
    EXPECT_EQ(GetDesktopFolder(), c.expected);
  }
  test::ScopedEnv env;
  env.Set("HOME", h + "/");
  env.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(GetHomeFolder(), h);
  EXPECT_EQ(GetUserConfigFolder(), h + "/.config");
  env.Set("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(GetUserConfigFolder(), h + "/.config");
}

TEST(SystemPathsTest, RuntimeFolderPrefersXdgRuntimeDir) {
  test::TempDir runtime;
  test::ScopedEnv env;
  env.Set("XDG_RUNTIME_DIR", runtime.path().string());
  EXPECT_EQ(GetRuntimeFolder(), runtime.path().string());
}

TEST(SystemPathsTest, RuntimeFallbackIsPrivateFolderUnderTemp) {
  test::TempDir temp;
  test::ScopedEnv env;
  env.Unset("XDG_RUNTIME_DIR");
  env.Set("TMPDIR", temp.path().string());
  // The fallback is not TMPDIR itself but a subfolder named after the user id, for example
  // "telvane-1000" for user 1000.
  const std::string expected = (temp.path() / ("telvane-" + std::to_string(getuid()))).string();
  EXPECT_EQ(GetRuntimeFolder(), expected);
  struct stat st {};
  ASSERT_EQ(lstat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder opened up by someone is closed again.
  ASSERT_EQ(chmod(expected.c_str(), 0777), 0);
  EXPECT_EQ(GetRuntimeFolder(), expected);
  ASSERT_EQ(lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A planted link is refused rather than followed.
  fs::remove(expected);
  test::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), expected);
  EXPECT_EQ(GetRuntimeFolder(), "");
}

TEST(SystemPathsTest, RuntimeFallbackWithoutTmpdirIsThePrivateTemporaryFolder) {
  test::ScopedEnv env;
  env.Unset("XDG_RUNTIME_DIR");
  env.Unset("TMPDIR");
  // With both variables unset the temporary folder is already the private one, so the runtime
  // folder is that same folder and not a second "telvane-" folder nested inside it.
  EXPECT_EQ(GetRuntimeFolder(), PrivateTmpFolder());
  EXPECT_EQ(GetTempFolder(), PrivateTmpFolder() + "/");
}

}  // namespace
}  // namespace telvane
