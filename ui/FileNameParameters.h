// FileNameParameters: the per-run values the installer carries in its own file name, and the
// start-up log line that names the installer version and the application.
//
// Markers (searched as bytes, first occurrence at or after a position):
//   "@name=" starts the application name, "@=" ends it and starts the first value, "@s=" starts
//   the second value, "@f=" the fourth, and "@" ends a value. "@stable" anywhere makes the third
//   value "none"; otherwise "@beta" anywhere makes it "beta".
//   Example: "TelvaneSetup@name=mygame@=chan01@s=spring@f=7@beta@.exe" gives the application
//   "mygame" and the values "chan01", "spring", "beta" and "7".
// Missing values: application "vorta" (appNameDefaulted set), first value "default", second and
// third "none", fourth "0". A value without its end marker runs to the end of the name, extension
// included. The application name is kept as found; where it would name a folder, a name that
// cannot be one ("." or "..", a separator) is left out there (see InstallDirectory).
#pragma once

#include <string>

namespace telvane {

struct FileNameParameters {
  std::string appName;
  std::string param1;
  std::string param2;
  std::string param3;
  std::string param4;
  bool appNameDefaulted = false;
};

// Parses the last path component of fileName.
FileNameParameters ParseInstallerFileName(const std::string& fileName);

// The last component of the running executable's path; empty when it cannot be found.
std::string InstallerFileName();

// Prints the start-up line with the installer version and the application name to standard
// output.
void WriteStartupLine(const std::string& appName);

}  // namespace telvane
