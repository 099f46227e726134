// Launchers as freedesktop desktop entries. The Exec line quotes every argument by the Desktop
// Entry rules (double quotes, with '"', '`', '$' and '\' escaped inside, '%' doubled), then applies
// the file format's string escapes, so no character of a path or argument can change the command.
// The file is written next to its final name and renamed into place, mode 0755. A desktop launcher
// is marked trusted where the desktop supports it.
#include <limits.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ModulePath.h"
#include "platform/PathRules.h"
#include "platform/ScrambledLiteral.h"
#include "platform/ShellLink.h"
#include "platform/SystemPaths.h"
#include "platform/posix/DesktopEntry_posix.h"
#include "platform/posix/HelperProgram_posix.h"

namespace telvane {

namespace {

// Splits a command-line argument text into arguments: blanks separate, double quotes group
// (a quoted empty text is an argument), a backslash before a double quote makes it literal.
std::vector<std::string> SplitArguments(const char* text) {
  std::vector<std::string> args;
  if (text == nullptr) return args;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '\\' && p[1] == '"') {
      current += '"';
      inArgument = true;
      ++p;
    } else if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t' || c == '\n' || c == '\r') && !quoted) {
      if (inArgument) args.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(current);
  return args;
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string DesktopEntry(const std::string& target, const char* arguments, const std::string& name,
                         const char* iconPath, const char* description) {
  std::string exec = QuoteExecArgument(target);
  for (const std::string& arg : SplitArguments(arguments)) exec += ' ' + QuoteExecArgument(arg);
  std::string entry = TV_TEXT("[Desktop Entry]\nType=Application\nVersion=1.0\nName=").str();
  entry += EscapeDesktopValue(name) + '\n';
  if (description != nullptr && *description != '\0')
    entry += TV_TEXT("Comment=").str() + EscapeDesktopValue(description) + '\n';
  entry += TV_TEXT("Exec=").str() + EscapeDesktopValue(exec) + '\n';
  if (iconPath != nullptr && *iconPath != '\0')
    entry += TV_TEXT("Icon=").str() + EscapeDesktopValue(iconPath) + '\n';
  entry += TV_TEXT("Terminal=false\n").str();
  return entry;
}

// The file name part made from a text of the server (the display name): control characters and
// separators become '_', so whatever the text holds, the launcher is one plain file.
std::string PlainFileName(const char* text) {
  std::string name = text != nullptr ? text : "";
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') c = '_';
  }
  return name;
}

char g_desktopLinkPath[PATH_MAX];

// Desktops that ask before running a launcher from the desktop folder (GNOME's) skip the question
// for one marked trusted. Where there is no gio or no such desktop this fails, which is ignored.
void MarkLauncherTrusted(const char* path) {
  constexpr int kHelperWaitMs = 5000;
  RunHelperProgram(
      TV_TEXT("gio").str(),
      {TV_TEXT("set").str(), path, TV_TEXT("metadata::trusted").str(), TV_TEXT("true").str()},
      kHelperWaitMs);
}

// CreateShellLink's work; `shownName` is the launcher's Name (null: its file name without the
// extension).
bool SaveLauncher(const char* target, const char* arguments, const char* folder,
                  const char* linkName, const char* shownName, const char* iconPath,
                  const char* description) {
  if (folder == nullptr) return false;
  const std::string targetPath = target != nullptr ? std::string(target) : GetModuleFilePath();
  if (targetPath.empty()) return false;

  static constexpr ScrambledLiteral kExtension(".desktop");
  const std::string extension = kExtension.str();
  std::string fileName;
  if (linkName != nullptr) {
    // A link name is one file name: text from elsewhere must not lead out of the folder.
    if (!IsPlainFileName(linkName)) return false;
    fileName = linkName;
  } else {
    // Named after the target's file, whose extension (if any) gives way to ours.
    const std::size_t slash = targetPath.rfind('/');
    if (slash == std::string::npos) return false;
    std::string base = targetPath.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    if (!IsPlainFileName(base)) return false;
    fileName = base + extension;
  }
  std::string linkPath = std::string(folder);
  if (linkPath.empty() || linkPath.back() != '/') linkPath += '/';
  linkPath += fileName;
  if (linkPath.size() >= PATH_MAX) return false;

  // Unless given, the launcher's shown name is its file name without the extension.
  std::string name = shownName != nullptr ? std::string(shownName) : fileName;
  if (shownName == nullptr && name.size() > extension.size() &&
      name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
    name.erase(name.size() - extension.size());
  const std::string entry = DesktopEntry(targetPath, arguments, name, iconPath, description);
  const int result = SaveDesktopFile(linkPath, entry, 0755);
  std::printf(TV_TEXT("CreateShellLink save result %d\n").c_str(), result);
  return result == 0;
}

}  // namespace

bool CreateShellLink(const char* target, const char* arguments, const char* folder,
                     const char* linkName, const char* iconPath, std::uint16_t /*hotkey*/,
                     const char* description, int /*showCommand*/) {
  return SaveLauncher(target, arguments, folder, linkName, nullptr, iconPath, description);
}

const char* CreateDesktopShortcut(const char* target, const char* arguments,
                                  const char* displayName, const char* iconPath) {
  const std::string desktop = GetDesktopFolder();
  if (desktop.empty()) return nullptr;
  {
    std::error_code ec;
    std::filesystem::create_directories(desktop, ec);
  }
  // Never a device's name where the system has such names (not on Linux).
  const std::string name =
      PathRules::NotDeviceName(PlainFileName(displayName) + TV_TEXT(".desktop").str());
  const std::string full = desktop + '/' + name;
  if (full.size() >= sizeof g_desktopLinkPath) {
    std::printf(TV_TEXT("CreateDesktopShortcut failed for %s\n").c_str(), full.c_str());
    return nullptr;
  }
  std::memcpy(g_desktopLinkPath, full.c_str(), full.size() + 1);
  // The file name is made plain; the launcher still shows the display name as it is.
  if (SaveLauncher(target, arguments, desktop.c_str(), name.c_str(),
                   displayName != nullptr ? displayName : "", iconPath, displayName)) {
    MarkLauncherTrusted(g_desktopLinkPath);
    return g_desktopLinkPath;
  }
  std::printf(TV_TEXT("CreateDesktopShortcut failed for %s\n").c_str(), g_desktopLinkPath);
  return nullptr;
}

}  // namespace telvane
