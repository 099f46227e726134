// The launch options: every switch, letter case, the misspelling that is the real switch name,
// repeated and combined switches, and the program path never taken as a switch - as a table, and
// through a real process whose own arguments are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "ui/LaunchOptions.h"

namespace telvane {
namespace {

// Expected results of the three getters after one parse. Rows fill the fields by position, so
// {true, false, true} means auto start on, silent off, no shortcut on; reordering the fields would
// change what the rows mean without a compile error.
struct Flags {
  bool autoStart;
  bool silent;
  bool noShortcut;
};

// One row of the table. The argument list includes the program path as its first element, so a
// switch can only count from the second element on.
struct OptionsCase {
  const char* what;
  std::vector<std::string> args;
  Flags flags;
};

TEST(LaunchOptionsTest, SwitchesSetTheirFlags) {
  // Auto start is true in every row, even for an empty list: it is the starting value and no
  // argument here clears it. For {"-noshortcut", "-slient"} the first element is skipped as the
  // program path, so only silent is set.
  const OptionsCase cases[] = {
      {"no arguments at all", {}, {true, false, false}},
      {"program path alone", {"setup"}, {true, false, false}},
      {"-autostart changes nothing", {"setup", "-autostart"}, {true, false, false}},
      {"-slient", {"setup", "-slient"}, {true, true, false}},
      {"-slientrun gives the flags of -slient", {"setup", "-slientrun"}, {true, true, false}},
      {"-noshortcut", {"setup", "-noshortcut"}, {true, false, true}},
      {"capital letters", {"setup", "-SLIENT"}, {true, true, false}},
      {"mixed case", {"setup", "-NoShortCut", "-SlientRun"}, {true, true, true}},
      {"the correct spelling of silent is no switch", {"setup", "-silent"}, {true, false, false}},
      {"-silentrun is no switch either", {"setup", "-silentrun"}, {true, false, false}},
      {"-noshortcut then -slient", {"setup", "-noshortcut", "-slient"}, {true, true, true}},
      {"-slient then -noshortcut", {"setup", "-slient", "-noshortcut"}, {true, true, true}},
      {"a switch twice", {"setup", "-slient", "-slient"}, {true, true, false}},
      {"program path equal to a switch", {"-slient"}, {true, false, false}},
      {"program path equal to a switch, then another",
       {"-noshortcut", "-slient"},
       {true, true, false}},
      {"unknown arguments, values and prefixes are ignored",
       {"setup", "slient", "-slient=1", "-slientx", "--slient", " -slient", "", "/slient"},
       {true, false, false}},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each row, because flags set by one row must not carry over into the next.
    LaunchOptions options;
    options.ParseArguments(c.args);
    EXPECT_EQ(options.IsAutoStart(), c.flags.autoStart);
    EXPECT_EQ(options.IsSilent(), c.flags.silent);
    EXPECT_EQ(options.IsNoShortcut(), c.flags.noShortcut);
  }
}

// The probe program under a file name that is itself a switch: only its arguments count.
TEST(LaunchOptionsTest, ParseReadsTheProcessArguments) {
  test::TempDir dir;
  const std::string program = dir / "-slient";
  std::filesystem::copy_file(TELVANE_LAUNCH_OPTIONS_PROBE, program);

  struct ProbeCase {
    std::vector<std::string> args;
    const char* output;
  };
  // The number after "args" counts the program too: "two words", "" and "-slientrun" give 4, so an
  // inner space or an empty argument must arrive as one argument.
  const ProbeCase cases[] = {
      {{}, "args 1 auto_start 1 silent 0 no_shortcut 0\n"},
      {{"-NOSHORTCUT"}, "args 2 auto_start 1 silent 0 no_shortcut 1\n"},
      {{"two words", "", "-slientrun"}, "args 4 auto_start 1 silent 1 no_shortcut 0\n"},
  };
  for (const ProbeCase& c : cases) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out;
    ASSERT_EQ(test::ChildProcess::Run(argv, &out), 0);
    EXPECT_EQ(out, c.output);
  }
}

TEST(LaunchOptionsTest, LibraryHoldsNoPlainSwitchNames) {
  std::ifstream in(TELVANE_UI_LIBRARY_PATH, std::ios::binary);
  const std::string library((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Finding a name that is present proves the file was read. An unopened file would give an empty
  // string, and the checks below would then pass without testing anything.
  ASSERT_NE(library.find("GetProcessArguments"), std::string::npos);
  for (const char* text : {"-autostart", "-slient", "-noshortcut"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(library.find(text), std::string::npos);
  }
}

}  // namespace
}  // namespace telvane
