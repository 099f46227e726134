// InstallDirectory: the main window's install directory. The default text is the Program Files
// folder followed by the product folder; the install directory is the chosen directory, a
// separator, the application's folder and a separator. An application name that cannot be a
// single folder name (empty, "." or "..", a path separator or a control character; where Windows
// names apply also a device name such as CON or nul.txt, a trailing dot or blank, a ':' stream
// name or a character Windows names cannot hold: PathRules) never becomes a folder: the chosen
// directory itself is used. An empty directory text means the default. A
// relative text is taken against the installer's start folder (the process's working folder,
// which the installer never changes), so the engine, the registry and the launchers all get the
// same absolute folder; an absolute text is used as it stands.
// Preparing creates the chosen directory and the application's folder, one level each, and
// ignores failures: the engine's own directory creation decides the outcome.
#pragma once

#include <string>

namespace telvane {

class InstallDirectory {
 public:
  // "<Program Files>/Telvane"; empty when the folder is unknown.
  static std::string DefaultText();
  static bool IsUsableFolderName(const std::string& appName);
  // The text made absolute against the start folder; unchanged when it is absolute already or
  // the start folder cannot be told.
  static std::string MakeAbsolute(const std::string& dirText);
  // The install directory for a directory text, always ending in the separator.
  static std::string Compose(const std::string& dirText, const std::string& appName);
  // Compose, creating the two levels; prints one line when the name is not used as a folder.
  static std::string Prepare(const std::string& dirText, const std::string& appName);
};

}  // namespace telvane
