// The path rules: what leaves the folder is refused everywhere; the Windows rules are checked
// on every system, and the system's own rules are one of the two (PathRules::WindowsNames).
#include "platform/PathRules.h"

#include <gtest/gtest.h>

#include <string>

namespace telvane {
namespace {

// Picks the expected result for the calls that follow the system's own rules. CheckPortable and
// CheckWindows do not depend on it, so both columns of the first table are checked on either
// system.
const bool kWindows = PathRules::WindowsNames();

// Both kinds of slash separate parts under either rule set: a\..\..\x goes down one level and up
// two, so it is kOutside, while ..a/b..x passes because its dots are only part of names. Where
// several faults could apply, the table fixes which one is reported: a:stream is a drive letter,
// data:stream a stream name, since more than one letter stands before the colon.
TEST(PathRules, RefuseWhatLeavesTheFolderAndWindowsNames) {
  using F = PathFault;
  const struct {
    const char* path;
    PathFault portable;  // everywhere
    // Two leading separators of either kind give kNetworkOrDevicePath here, while a single one
    // stays kOutside. A device name is judged by the text before the first dot, without the blanks
    // at its end, so prn .txt and Nul.tar.gz are reserved but COM10 and nul_file are not.
    PathFault windows;   // with Windows names
  } cases[] = {
      {"a/b.txt", F::kNone, F::kNone},
      {"bin\\tools\\a.dll", F::kNone, F::kNone},
      {"a/./b", F::kNone, F::kNone},
      {"bin/", F::kNone, F::kNone},
      {"..a/b..x", F::kNone, F::kNone},
      {"console.txt", F::kNone, F::kNone},
      {"COM10", F::kNone, F::kNone},
      {"nul_file", F::kNone, F::kNone},
      {"\xe6\x96\x87\xe4\xbb\xb6.txt", F::kNone, F::kNone},
      {"", F::kOutside, F::kOutside},
      {"/etc/passwd", F::kOutside, F::kOutside},
      {"\\Windows\\x", F::kOutside, F::kOutside},
      {"../x", F::kOutside, F::kOutside},
      {"a\\..\\..\\x", F::kOutside, F::kOutside},
      {"a/..\\../x", F::kOutside, F::kOutside},
      {"\\\\host\\share\\x", F::kOutside, F::kNetworkOrDevicePath},
      {"\\\\?\\C:\\x", F::kOutside, F::kNetworkOrDevicePath},
      {"\\\\.\\PhysicalDrive0", F::kOutside, F::kNetworkOrDevicePath},
      {"//host/share/x", F::kOutside, F::kNetworkOrDevicePath},
      {"C:x", F::kNone, F::kDriveLetter},
      {"c:\\Windows\\x", F::kNone, F::kDriveLetter},
      {"z:/x", F::kNone, F::kDriveLetter},
      {"CON", F::kNone, F::kReservedName},
      {"bin/con.txt", F::kNone, F::kReservedName},
      {"Nul.tar.gz", F::kNone, F::kReservedName},
      {"x/Aux", F::kNone, F::kReservedName},
      {"prn .txt", F::kNone, F::kReservedName},
      {"com1", F::kNone, F::kReservedName},
      {"LPT9.log", F::kNone, F::kReservedName},
      {"com0", F::kNone, F::kReservedName},
      {"COM\xc2\xb9", F::kNone, F::kReservedName},
      {"conin$", F::kNone, F::kReservedName},
      {"CONOUT$.txt", F::kNone, F::kReservedName},
      {"trail.", F::kNone, F::kTrailingDotOrBlank},
      {"dir./x", F::kNone, F::kTrailingDotOrBlank},
      {"blank ", F::kNone, F::kTrailingDotOrBlank},
      {"a/...", F::kNone, F::kTrailingDotOrBlank},
      {"a:stream", F::kNone, F::kDriveLetter},  // drive A, relative
      {"data:stream", F::kNone, F::kStreamName},
      {"bin/x.dll:$DATA", F::kNone, F::kStreamName},
      {"bin/x.dll::$DATA", F::kNone, F::kStreamName},
      {"bin/what?.txt", F::kNone, F::kReservedCharacter},
      {"st*r/x", F::kNone, F::kReservedCharacter},
      {"a<b>c", F::kNone, F::kReservedCharacter},
      {"pipe|x", F::kNone, F::kReservedCharacter},
      {"quo\"te", F::kNone, F::kReservedCharacter},
      {"bell\x07", F::kNone, F::kNone},  // control characters are left to the file system
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathRules::CheckPortable(c.path), c.portable) << c.path;
    EXPECT_EQ(PathRules::CheckWindows(c.path), c.windows) << c.path;
    // Check must agree with whichever rule set belongs to the running system.
    EXPECT_EQ(PathRules::Check(c.path), kWindows ? c.windows : c.portable) << c.path;
  }
}

// A file name made from outside text never names a device: with Windows names the device part
// gets '_' after it; names that are no device's, and every name on Linux, stay as they are.
TEST(PathRules, NotDeviceNameKeepsFileNamesOffDevices) {
  const struct {
    const char* name;
    // The underscore goes before the first dot, not before the last extension: CON.txt.lnk becomes
    // CON_.txt.lnk, as CON.txt_.lnk would still have CON as its device part. A blank before the
    // dot is kept, giving aux _.lnk.
    const char* windows;
  } cases[] = {
      {"NUL.lnk", "NUL_.lnk"},
      {"nul", "nul_"},
      {"CON.txt.lnk", "CON_.txt.lnk"},
      {"aux .lnk", "aux _.lnk"},
      {"com1.lnk", "com1_.lnk"},
      {"LPT\xC2\xB9.lnk", "LPT\xC2\xB9_.lnk"},
      {"CONOUT$.lnk", "CONOUT$_.lnk"},
      {"NULL.lnk", "NULL.lnk"},
      {"Console.lnk", "Console.lnk"},
      {"com10.lnk", "com10.lnk"},
      {"my nul.lnk", "my nul.lnk"},
      {".lnk", ".lnk"},
      {"\xE5\xAE\x89\xE8\xA3\x85.lnk", "\xE5\xAE\x89\xE8\xA3\x85.lnk"},
  };
  for (const auto& c : cases) {
    const std::string fixed = PathRules::NotDeviceName(c.name);
    EXPECT_EQ(fixed, kWindows ? c.windows : c.name) << c.name;
    // Ties the two functions together: what NotDeviceName returns must no longer count as reserved
    // for Check.
    EXPECT_NE(PathRules::Check(fixed), PathFault::kReservedName) << c.name;
  }
}

TEST(PathRules, SameFileKeyFollowsTheSystemsNameComparison) {
  const struct {
    const char* a;
    const char* b;
    bool sameOnWindows;
  } cases[] = {
      {"bin/x.dll", "bin/x.dll", true},
      {"bin/x.dll", "BIN/X.DLL", true},
      {"bin\\x.dll", "bin/x.dll", true},
      {"Sub/a.txt", "sub/A.txt", true},
      {"\xc3\xa9t\xc3\xa9.txt", "\xc3\x89T\xc3\x89.TXT", true},  // été / ÉTÉ
      {"bin/x.dll", "bin/y.dll", false},
      {"a.txt", "a.txt.tmp", false},
  };
  for (const auto& c : cases) {
    // Only the equality of two keys is tested, not their text, so the form of a key may change as
    // long as the same pairs match.
    const bool same = PathRules::SameFileKey(c.a) == PathRules::SameFileKey(c.b);
    // Without Windows names only identical texts share a key, so even bin\x.dll and bin/x.dll
    // differ. The std::string makes this a comparison of contents; two const char* would compare
    // addresses.
    EXPECT_EQ(same, kWindows ? c.sameOnWindows : std::string(c.a) == c.b) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace telvane
