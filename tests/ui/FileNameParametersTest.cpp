// The run parameters in the installer's file name: every marker present, each one missing, the
// fall-backs, values without their end marker, the flag markers, and names that must not become a
// folder; plus the start-up line and the running program's own file name.
#include <gtest/gtest.h>

#include <string>

#include "ui/FileNameParameters.h"

namespace telvane {
namespace {

// One table row: a file name and the complete result expected from it.
struct NameCase {
  const char* what;
  std::string fileName;
  // Filled by position. The rows give the application name, the "@=" value, the "@s=" value, the
  // flag, the "@f=" value and whether the name was defaulted. So "@s=spring@f=7@beta@" expects
  // "spring", "beta", "7": the flag comes before the "@f=" value, whatever their order in the file
  // name.
  FileNameParameters expected;
};

// Markers are looked up independently, and one that is absent leaves its default. A value stops at
// the next '@', so "@s=spring@f=7@.exe" gives "spring" and "7". Without an '@' after it, a value
// runs to the end, as in "@f=77.exe" giving "77.exe"; the name instead falls back to "vorta".
TEST(FileNameParametersTest, ValuesFromTheFileName) {
  // Most rows set only a few markers, so their remaining columns check that the defaults stay
  // untouched.
  const NameCase cases[] = {
      {"all markers",
       "TelvaneSetup@name=mygame@=chan01@s=spring@f=7@beta@.exe",
       {"mygame", "chan01", "spring", "beta", "7", false}},
      {"only the last path component counts",
       "/opt/x@name=dir@=d1@/TelvaneSetup@name=mygame@=chan01@.exe",
       {"mygame", "chan01", "none", "none", "0", false}},
      {"plain file name: every default",
       "TelvaneSetup.exe",
       {"vorta", "default", "none", "none", "0", true}},
      {"empty name", "", {"vorta", "default", "none", "none", "0", true}},
      {"name marker with neither separator nor end marker after it",
       "Setup@name=mygame.exe",
       {"vorta", "default", "none", "none", "0", true}},
      {"name ended by the end marker alone",
       "Setup@name=mygame@.exe",
       {"mygame", "default", "none", "none", "0", false}},
      {"separator right after the name marker: empty name, not defaulted",
       "Setup@name=@=chan01@.exe",
       {"", "chan01", "none", "none", "0", false}},
      {"separator before the name marker does not end the name",
       "Setup@=chan01@name=mygame@.exe",
       {"mygame", "chan01", "none", "none", "0", false}},
      {"first value without an end marker runs to the end, extension included",
       "Setup@name=mygame@=chan01.exe",
       {"mygame", "chan01.exe", "none", "none", "0", false}},
      {"separator without a name marker still gives the first value",
       "Setup@=chan01@.exe",
       {"vorta", "chan01", "none", "none", "0", true}},
      {"second and fourth values without end markers",
       "Setup@f=77.exe",
       {"vorta", "default", "none", "none", "77.exe", true}},
      {"second value up to the next end marker",
       "Setup@s=spring@f=7@.exe",
       {"vorta", "default", "spring", "none", "7", true}},
      {"second value runs to the end",
       "Setup@s=spring.exe",
       {"vorta", "default", "spring.exe", "none", "0", true}},
      {"empty second and fourth values",
       "Setup@s=@f=@.exe",
       {"vorta", "default", "", "none", "", true}},
      {"second flag marker alone",
       "Setup@beta.exe",
       {"vorta", "default", "none", "beta", "0", true}},
      {"first flag marker alone",
       "Setup@stable.exe",
       {"vorta", "default", "none", "none", "0", true}},
      {"both flag markers: the common default",
       "Setup@beta@stable.exe",
       {"vorta", "default", "none", "none", "0", true}},
      {"first occurrence of a marker counts",
       "Setup@name=one@=a@name=two@=b@s=x@s=y@.exe",
       {"one", "a", "x", "none", "0", false}},
      {"non-ASCII name bytes are kept",
       "安装@name=游戏@=渠道@.exe",
       {"游戏", "渠道", "none", "none", "0", false}},
      // Names that cannot be a folder are kept as they are: the install directory leaves them out.
      {"name '..' is kept", "Setup@name=..@=chan01@.exe",
       {"..", "chan01", "none", "none", "0", false}},
      {"name '.' is kept", "Setup@name=.@.exe", {".", "default", "none", "none", "0", false}},
      {"name with a backslash is kept", "Setup@name=a\\..\\b@.exe",
       {"a\\..\\b", "default", "none", "none", "0", false}},
      {"name with dots inside is a name",
       "Setup@name=my..game@.exe",
       {"my..game", "default", "none", "none", "0", false}},
  };
  for (const NameCase& c : cases) {
    // All rows share the checks below, so the label is what tells which row failed.
    SCOPED_TRACE(c.what);
    const FileNameParameters got = ParseInstallerFileName(c.fileName);
    // Non-fatal checks, so one mismatch hides neither the other members nor the later rows. A
    // member added to the struct is unchecked until it gets its own line here.
    EXPECT_EQ(got.appName, c.expected.appName);
    EXPECT_EQ(got.param1, c.expected.param1);
    EXPECT_EQ(got.param2, c.expected.param2);
    EXPECT_EQ(got.param3, c.expected.param3);
    EXPECT_EQ(got.param4, c.expected.param4);
    // Defaulted is not the same as empty: "Setup@name=@=chan01@.exe" expects an empty name with
    // this flag false.
    EXPECT_EQ(got.appNameDefaulted, c.expected.appNameDefaulted);
  }
}

TEST(FileNameParametersTest, StartupLineNamesVersionAndApplication) {
  // Capturing has to start before the call, or the line would go to the real output.
  testing::internal::CaptureStdout();
  WriteStartupLine("mygame");
  // Compared whole, line break included, so a new version number has to be entered here too.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "setup version 25.08.11.1, app name mygame\n");
}

// The function takes no path; the expected text is this test executable's own name without its
// folder, so renaming the test program changes it.
TEST(FileNameParametersTest, InstallerFileNameIsTheProgramsOwn) {
  EXPECT_EQ(InstallerFileName(), "ui_tests");
}

}  // namespace
}  // namespace telvane
