// PathRules: which relative paths from a package manifest or an archive may be joined to the
// install folder, and when two of them name the same file. The engine asks here and nowhere else.
//
// Check gives the first fault of `path` (UTF-8; '/' and '\' both separate components):
//   everywhere: empty, starting with a separator, or a ".." component (kOutside);
//   with Windows names (WindowsNames() true) also: a drive letter ("C:x", "C:\x"), two leading
//   separators (UNC "\\host\share", "\\?\", "\\.\"), a reserved device name as a component (CON,
//   PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 and COM/LPT with a superscript 1-3, in any case,
//   with or without an extension or blanks before it), a component ending in a dot or a blank
//   ("." alone excepted), a ':' in a component (an alternate data stream "name:stream"), and a
//   character no Windows name may hold ('<', '>', '"', '|', '?', '*'). Control characters are left
//   to the file system, which refuses them when the file is made.
// SameFileKey gives a text that is equal for two paths exactly when they name the same file.
// NotDeviceName gives a file name made from outside text that never names a device: with Windows
// names, a name the rules read as a reserved device name ("NUL", "con.txt", "aux .lnk") gets '_'
// after its device part ("NUL_", "con_.txt", "aux _.lnk"); any other name comes back as it is.
// Linux: the rules of the first line; names are compared byte for byte (the key is the path).
// Windows: all the rules; the key folds letter case the way the system does and '\' to '/'.
#pragma once

#include <string>

namespace telvane {

enum class PathFault {
  kNone,
  kOutside,
  kDriveLetter,
  kNetworkOrDevicePath,
  kReservedName,
  kTrailingDotOrBlank,
  kStreamName,
  kReservedCharacter,
};

class PathRules {
 public:
  static bool WindowsNames();
  static PathFault Check(const std::string& path);
  static std::string SameFileKey(const std::string& path);
  static std::string NotDeviceName(const std::string& fileName);

  // A few words naming the fault, for refusal lines ("drive letter", ...).
  static std::string Describe(PathFault fault);

  // The rules shared by every system, and the Windows rules on top of them; the platform's Check
  // is one of the two. Both are here so either can be tested anywhere.
  static PathFault CheckPortable(const std::string& path);
  static PathFault CheckWindows(const std::string& path);
};

}  // namespace telvane
