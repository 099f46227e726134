// The per-user developer switches: the test-mode text in its variants, sizes and types, and the
// debug console of a real process whose standard output is a pipe - the log file it then writes,
// its folder, its modes and links that are not followed.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Registry.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"
#include "ui/DeveloperSwitches.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

// Both switches, "Environment" and "DebugConsole", are values of this one key under the current
// user's root.
constexpr char kSubKey[] = "Software\\Telvane\\Setup";

// The bytes go to the registry exactly as given, so a closing zero is stored only when it is part
// of the string: std::string("test", 5) takes in the literal's zero, while a plain "test" holds
// four bytes without one.
struct StoredValue {
  std::uint32_t type;
  std::string bytes;
};

// A private per-user registry and home; the switch values are written into that registry.
class DeveloperSwitchesTest : public ::testing::Test {
 protected:
  // With XDG_STATE_HOME unset, the log folder falls back to .local/state under HOME, which lies
  // inside the test's own folder. The probe inherits these variables, so it sees the same registry
  // and home as the test.
  void SetUp() override {
    env_.Set("XDG_CONFIG_HOME", dir_ / "config");
    env_.Set("HOME", dir_ / "home");
    env_.Unset("XDG_STATE_HOME");
  }

  // Writes to the registry that XDG_CONFIG_HOME names at the time of the call, so a test that
  // redirects it must do so first. A failed ASSERT leaves only this function; the calling test
  // goes on.
  void Store(const char* valueName, const StoredValue& value) {
    ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, kSubKey));
    ASSERT_TRUE(RegWriteValue(RegistryRoot::CurrentUser, kSubKey, valueName, value.type,
                              value.bytes.data(), static_cast<std::uint32_t>(value.bytes.size())));
  }

  // Runs the probe; returns what it wrote to its standard output (a pipe).
  std::string RunProbe() {
    std::string out;
    EXPECT_EQ(test::ChildProcess::Run({TELVANE_DEVELOPER_SWITCHES_PROBE}, &out), 0);
    return out;
  }

  // Runs the probe with its standard output on a terminal; returns what the terminal received.
  static std::string RunProbeOnTerminal() {
    int terminal = -1;
    // The child gets a new terminal as its standard input, output and error, and the parent reads
    // what is shown there through the other end.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
      execl(TELVANE_DEVELOPER_SWITCHES_PROBE, TELVANE_DEVELOPER_SWITCHES_PROBE, nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, and 127 then fails the status check in the parent.
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0) return std::string();
    std::string shown;
    char chunk[256];
    for (;;) {
      const ssize_t n = read(terminal, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO once the probe has ended and closed its side
      shown.append(chunk, static_cast<std::size_t>(n));
    }
    // The output is read to its end before the wait, since a probe blocked on a full terminal
    // would never exit.
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return shown;
  }

  // Members are destroyed in reverse order, so env_ goes before the folder its variables point
  // into.
  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(DeveloperSwitchesTest, TestModeOnlyWithTheTestText) {
  struct ModeCase {
    const char* what;
    std::optional<StoredValue> value;
    bool testMode;
  };
  // The longest value read is 260 bytes: "test" with 256 zeros fits and still counts as the text,
  // with 257 zeros it is 261 bytes and counts as no test mode. Type and letter case make no
  // difference, but a blank or further letter does.
  const ModeCase cases[] = {
      {"no value", std::nullopt, false},
      {"the text with its zero", StoredValue{kRegSz, std::string("test", 5)}, true},
      {"capital letters", StoredValue{kRegSz, std::string("TEST", 5)}, true},
      {"mixed case", StoredValue{kRegSz, std::string("tEsT", 5)}, true},
      {"stored without a zero", StoredValue{kRegSz, "test"}, true},
      {"another type with the same bytes", StoredValue{kRegBinary, "test"}, true},
      {"zero padding up to the whole buffer", StoredValue{kRegSz, "test" + std::string(256, '\0')},
       true},
      {"trailing blank", StoredValue{kRegSz, std::string("test ", 6)}, false},
      {"prefix", StoredValue{kRegSz, std::string("tes", 4)}, false},
      {"longer word", StoredValue{kRegSz, std::string("testing", 8)}, false},
      {"empty text", StoredValue{kRegSz, std::string(1, '\0')}, false},
      {"no data", StoredValue{kRegSz, ""}, false},
      {"does not fit the buffer", StoredValue{kRegSz, "test" + std::string(257, '\0')}, false},
      {"the production name", StoredValue{kRegSz, std::string("production", 11)}, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets an empty registry of its own, so the row without a value can't see one stored
    // by another row.
    test::TempDir config;
    test::ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", config.path().string());
    if (c.value) Store("Environment", *c.value);
    EXPECT_EQ(ReadTestMode(), c.testMode);
  }
}

TEST_F(DeveloperSwitchesTest, WithoutTheConsoleValueLinesStayOnStandardOutput) {
  Store("Environment", StoredValue{kRegSz, std::string("Test", 5)});
  EXPECT_EQ(RunProbe(), "test mode 1\nlog line\n");
  EXPECT_FALSE(fs::exists(dir_ / "home/.local/state/telvane"));
}

TEST_F(DeveloperSwitchesTest, ConsoleValueOfAnyContentSendsLinesToTheLogFile) {
  // The value's presence is what counts: a zero number, "no" and empty data turn the console on as
  // well. The last row is the longest value that is still read.
  const StoredValue values[] = {
      {kRegDword, std::string(4, '\0')},
      {kRegSz, std::string("no", 3)},
      {kRegSz, ""},
      {kRegBinary, std::string(260, 'x')},
  };
  for (const StoredValue& value : values) {
    SCOPED_TRACE(value.bytes.size());
    test::TempDir home;
    test::ScopedEnv env;
    // The log is appended to, so a new home for each row keeps the file down to one run's lines.
    // The switch itself stays in the fixture's registry, where each row overwrites it.
    env.Set("HOME", home.path().string());
    Store("DebugConsole", value);
    EXPECT_EQ(RunProbe(), "");
    const fs::path folder = home.path() / ".local/state/telvane";
    EXPECT_EQ(ReadFile(folder / "setup.log"), "test mode 0\nlog line\n");
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits too, so the comparison is exact and an extra bit
    // would fail it.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((folder / "setup.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST_F(DeveloperSwitchesTest, ConsoleValueWithATerminalKeepsTheLinesThere) {
  Store("DebugConsole", StoredValue{kRegSz, std::string("1", 2)});
  // The terminal turns each "\n" written by the probe into "\r\n".
  EXPECT_EQ(RunProbeOnTerminal(), "test mode 0\r\nlog line\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "home/.local/state/telvane"));
}

TEST_F(DeveloperSwitchesTest, ConsoleValueTooLongIsUnreadable) {
  // One byte over the 260 accepted above: the probe behaves as if the value were not there.
  Store("DebugConsole", StoredValue{kRegBinary, std::string(261, 'x')});
  EXPECT_EQ(RunProbe(), "test mode 0\nlog line\n");
  EXPECT_FALSE(fs::exists(dir_ / "home/.local/state/telvane"));
}

TEST_F(DeveloperSwitchesTest, LogFileIsAppendedInTheStateFolder) {
  Store("DebugConsole", StoredValue{kRegSz, std::string("1", 2)});
  struct FolderCase {
    const char* what;
    std::optional<std::string> stateHome;
    std::string logFile;
  };
  const FolderCase cases[] = {
      {"XDG_STATE_HOME", dir_ / "state", dir_ / "state/telvane/setup.log"},
      {"relative XDG_STATE_HOME is ignored", std::string("rel/state"),
       dir_ / "home/.local/state/telvane/setup.log"},
      {"no XDG_STATE_HOME", std::nullopt, dir_ / "home/.local/state/telvane/setup.log"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedEnv env;
    if (c.stateHome) {
      env.Set("XDG_STATE_HOME", *c.stateHome);
    } else {
      env.Unset("XDG_STATE_HOME");
    }
    // The last two rows share one file, so the third finds the second's two lines and must end
    // with four. For a file not yet there, the comparison relies on ReadFile returning an empty
    // string.
    const std::string before = ReadFile(c.logFile);
    EXPECT_EQ(RunProbe(), "");
    EXPECT_EQ(ReadFile(c.logFile), before + "test mode 0\nlog line\n");
  }
}

TEST_F(DeveloperSwitchesTest, LinksInPlaceOfTheLogFileOrFolderAreNotFollowed) {
  Store("DebugConsole", StoredValue{kRegSz, std::string("1", 2)});
  env_.Set("XDG_STATE_HOME", dir_ / "state");
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "target") << "keep\n";

  fs::create_directories(dir_ / "state/telvane");
  fs::create_symlink(elsewhere / "target", dir_ / "state/telvane/setup.log");
  // The probe refuses the linked file and falls back to standard output, so the lines are not
  // lost.
  EXPECT_EQ(RunProbe(), "test mode 0\nlog line\n");

  // remove_all deletes the link itself and not its target, so the target file is still there for
  // the second half, where the folder is the link.
  fs::remove_all(dir_ / "state/telvane");
  fs::create_directory_symlink(elsewhere, dir_ / "state/telvane");
  EXPECT_EQ(RunProbe(), "test mode 0\nlog line\n");

  // Covers both halves: a followed file link would have added lines to the target, and a followed
  // folder link would have created setup.log beside it.
  EXPECT_EQ(ReadFile(elsewhere / "target"), "keep\n");
  EXPECT_FALSE(fs::exists(elsewhere / "setup.log"));
}

}  // namespace
}  // namespace telvane
