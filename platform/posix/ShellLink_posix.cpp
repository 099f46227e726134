// Launchers as freedesktop desktop entries. The Exec line quotes every argument by the Desktop
// Entry rules (double quotes, with '"', '`', '$' and '\' escaped inside, '%' doubled), then applies
// the file format's string escapes, so no character of a path or argument can change the command.
// The file is written next to its final name and renamed into place, mode 0755.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ModulePath.h"
#include "ScrambledLiteral.h"
#include "ShellLink.h"
#include "SystemPaths.h"

namespace telvane {

namespace {

// Escapes for a value of type string / localestring in a desktop entry file.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += (i == 0) ? "\\s" : " ";  // leading blanks would be trimmed
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One Exec argument in double quotes, with the characters that keep a meaning inside them
// escaped and '%' doubled so it is never taken for a field code.
std::string QuoteExecArgument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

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
  entry += EscapeValue(name) + '\n';
  if (description != nullptr && *description != '\0')
    entry += TV_TEXT("Comment=").str() + EscapeValue(description) + '\n';
  entry += TV_TEXT("Exec=").str() + EscapeValue(exec) + '\n';
  if (iconPath != nullptr && *iconPath != '\0')
    entry += TV_TEXT("Icon=").str() + EscapeValue(iconPath) + '\n';
  entry += TV_TEXT("Terminal=false\n").str();
  return entry;
}

// Writes the file beside its final name, then renames it into place. Returns 0 or an errno value.
int SaveFile(const std::string& path, const std::string& content) {
  std::string temp = path + TV_TEXT(".XXXXXX").str();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return errno != 0 ? errno : EIO;
  int error = 0;
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (error == 0 && fchmod(fd, 0755) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temp.c_str());
  return error;
}

char g_desktopLinkPath[PATH_MAX];

}  // namespace

bool CreateShellLink(const char* target, const char* arguments, const char* folder,
                     const char* linkName, const char* iconPath, std::uint16_t /*hotkey*/,
                     const char* description, int /*showCommand*/) {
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

  // The launcher's shown name is its file name without the extension.
  std::string shownName = fileName;
  if (shownName.size() > extension.size() &&
      shownName.compare(shownName.size() - extension.size(), extension.size(), extension) == 0)
    shownName.erase(shownName.size() - extension.size());
  const std::string entry = DesktopEntry(targetPath, arguments, shownName, iconPath, description);
  const int result = SaveFile(linkPath, entry);
  std::printf(TV_TEXT("CreateShellLink save result %d\n").c_str(), result);
  return result == 0;
}

const char* CreateDesktopShortcut(const char* target, const char* arguments,
                                  const char* displayName, const char* iconPath) {
  const std::string desktop = GetDesktopFolder();
  if (desktop.empty()) return nullptr;
  {
    std::error_code ec;
    std::filesystem::create_directories(desktop, ec);
  }
  const std::string name =
      std::string(displayName != nullptr ? displayName : "") + TV_TEXT(".desktop").str();
  const std::string full = desktop + '/' + name;
  if (full.size() >= sizeof g_desktopLinkPath) {
    std::printf(TV_TEXT("CreateDesktopShortcut failed for %s\n").c_str(), full.c_str());
    return nullptr;
  }
  std::memcpy(g_desktopLinkPath, full.c_str(), full.size() + 1);
  if (CreateShellLink(target, arguments, desktop.c_str(), name.c_str(), iconPath, 0, displayName,
                      1)) {
    return g_desktopLinkPath;
  }
  std::printf(TV_TEXT("CreateDesktopShortcut failed for %s\n").c_str(), g_desktopLinkPath);
  return nullptr;
}

}  // namespace telvane
