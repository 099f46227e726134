// CurrentFilesFolder: where the engine looks for files that are already installed before the user
// has chosen a folder - the install location of the application's per-machine registration when
// it is usable, else the default install directory for the application (InstallDirectory).
//
// The registered value is machine state that others may have changed, so it is used only when it
// is an absolute path whose components pass the install-folder rules (PathRules: no ".." and,
// where Windows names apply, no device name, stream or trailing dot), and it names an existing
// folder that is not itself a link or reparse point. Anything else is ignored. An application
// name that cannot be a key of its own is never looked up.
#pragma once

#include <string>

namespace telvane {

class CurrentFilesFolder {
 public:
  static std::string Choose(const std::string& appName);
  static bool IsUsableLocation(const std::string& location);
  // The registered install location, as stored (empty when there is none).
  static std::string Registered(const std::string& appName);
};

}  // namespace telvane
