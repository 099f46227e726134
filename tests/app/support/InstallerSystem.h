// InstallerSystem: what the installer tests' world does differently on each system - the client
// program it publishes, the sandbox of one run (environment, folders, and on Windows the machine's
// own registry keys and desktop folder, cleared of earlier runs) and the paths of built programs.
// posix/ and win32/ hold the two sides, chosen by CMake.
#pragma once

#include <map>
#include <string>

#include "tests/app/support/InstallerWorld.h"

namespace telvane::test {

class InstallerSystem {
 public:
  // Empty when the world may run here; otherwise why not (on Windows: only under Wine, whose
  // prefix is the build's own, since a run writes the machine's registry and Program Files).
  static std::string Refusal();
  // Adds the client program to the package's files (relative path -> content). Started, it writes
  // its working folder and then each argument, one per line, to the sandbox's clientRecord.
  static bool AddClientProgram(std::map<std::string, std::string>& files, std::string& error);
  // Marks the published client program executable where the system needs it.
  static void MarkExecutable(const std::filesystem::path& file);
  // Fills the system's fields of a fresh sandbox (box.root is set and exists), sets this
  // process's environment for it (the installer inherits it) and clears what earlier runs left.
  static void Prepare(InstallerWorld::Sandbox& box, std::string& basePath);
  // Undoes machine-wide changes (end of the test binary).
  static void Restore();
  // A built program's path (as CMake gives it) in the form this process starts it by.
  static std::string ProgramPath(const std::string& built);
};

}  // namespace telvane::test
