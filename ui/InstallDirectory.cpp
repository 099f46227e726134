/*
 * Turns a directory text and an application name into the folder to install into. Compose and
 * Prepare go through the same ChosenDirectory step and the same name test, so equal input leads
 * both to the same text; Prepare additionally creates folders and reports a refused name. Plain
 * concatenation is enough because the chosen directory already ends in a separator.
 */
#include "ui/InstallDirectory.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/FileHelpers.h"
#include "platform/NativePath.h"
#include "platform/PathRules.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"

namespace telvane {

namespace {

constexpr ScrambledLiteral kFolderName("Telvane");
constexpr ScrambledLiteral kNameRefused(
    "application name is not a usable folder name; installing into %s\n");

std::string WithSeparator(std::string dir) {
  // With '/' as separator, "/opt" becomes "/opt/", "/opt/" stays as it is, and an empty text
  // becomes "/".
  if (dir.empty() || dir.back() != NativePath::Separator()) dir += NativePath::Separator();
  return dir;
}

std::string ChosenDirectory(const std::string& dirText) {
  return WithSeparator(
      InstallDirectory::MakeAbsolute(dirText.empty() ? InstallDirectory::DefaultText() : dirText));
}

void MakeOneLevel(const std::string& dir) {
  if (FileExists(dir.c_str())) return;
  std::error_code ec;
  // Missing parents are not created, and a file-system error lands in ec instead of being thrown.
  std::filesystem::create_directory(NativePath::FromText(dir), ec);
}

}  // namespace

std::string InstallDirectory::DefaultText() {
  const std::string programFiles = GetProgramFilesFolder();
  if (programFiles.empty()) return std::string();
  return programFiles + NativePath::Separator() + kFolderName.str();
}

std::string InstallDirectory::MakeAbsolute(const std::string& dirText) {
  const std::filesystem::path path = NativePath::FromText(dirText);
  if (dirText.empty() || path.is_absolute()) return dirText;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? dirText : NativePath::ToText(absolute);
}

bool InstallDirectory::IsUsableFolderName(const std::string& appName) {
  if (appName.empty() || appName == "." || appName == "..") return false;
  for (const char c : appName) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
    // character; the cast lets non-ASCII names through this test.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  // Where Windows names apply, a name the system would read as a device, trim, or take for a
  // stream of another file would not be the folder the registry and the launchers name.
  return PathRules::Check(appName) == PathFault::kNone;
}

std::string InstallDirectory::Compose(const std::string& dirText, const std::string& appName) {
  const std::string chosen = ChosenDirectory(dirText);
  if (!IsUsableFolderName(appName)) return chosen;
  return chosen + appName + NativePath::Separator();
}

std::string InstallDirectory::Prepare(const std::string& dirText, const std::string& appName) {
  const std::string chosen = ChosenDirectory(dirText);
  // The outer folder comes first, since MakeOneLevel cannot create "/opt/games/mygame/" while
  // "/opt/games/" is missing.
  MakeOneLevel(chosen);
  if (!IsUsableFolderName(appName)) {
    std::printf(kNameRefused.str().c_str(), chosen.c_str());
    // Flushed so that the line appears at once even when standard output is buffered.
    std::fflush(stdout);
    return chosen;
  }
  const std::string dir = chosen + appName + NativePath::Separator();
  MakeOneLevel(dir);
  return dir;
}

}  // namespace telvane
