#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/NativePath.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"

namespace telvane {

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == NativePath::Separator()) path.pop_back();
  return path;
}

// Reads XDG_DESKTOP_DIR from a user-dirs.dirs file: a shell-style assignment whose value is
// "$HOME/relative" or "/absolute" in double quotes (the only two forms the file allows).
std::string DesktopFromUserDirs(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  if (!in) return std::string();
  static constexpr ScrambledLiteral kKey("XDG_DESKTOP_DIR=");
  const std::string key = kKey.str();
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    static constexpr ScrambledLiteral kHomeVar("$HOME");
    const std::string homeVar = kHomeVar.str();
    if (unescaped.compare(0, homeVar.size(), homeVar) == 0 &&
        (unescaped.size() == homeVar.size() || unescaped[homeVar.size()] == '/')) {
      if (home.empty()) continue;
      found = home + unescaped.substr(homeVar.size());
    } else if (!unescaped.empty() && unescaped.front() == '/') {
      found = unescaped;
    }
    // A later assignment overrides an earlier one, as when the shell sources the file.
  }
  return found.empty() ? found : StripTrailingSeparators(found);
}

}  // namespace

std::string GetSystemRoot() {
  std::string root = EnvOrEmpty(TV_TEXT("TELVANE_SYSTEM_ROOT").c_str());
  if (root.empty()) return std::string(1, NativePath::Separator());
  return StripTrailingSeparators(root);
}

std::string SystemRootPath(const std::string& relative) {
  std::string root = GetSystemRoot();
  std::size_t start = relative.find_first_not_of(NativePath::Separator());
  std::string rest = start == std::string::npos ? std::string() : relative.substr(start);
  if (rest.empty()) return root;
  if (root.back() != NativePath::Separator()) root += NativePath::Separator();
  return root + rest;
}

std::string GetProgramFilesFolder() {
  return SystemRootPath(TV_TEXT("opt").str());
}

std::string GetHomeFolder() {
  std::string home = EnvOrEmpty(TV_TEXT("HOME").c_str());
  if (!home.empty()) return StripTrailingSeparators(home);
  struct passwd pwd;
  struct passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pwd, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] != '\0')
    return StripTrailingSeparators(result->pw_dir);
  return std::string();
}

std::string GetUserConfigFolder() {
  std::string config = EnvOrEmpty(TV_TEXT("XDG_CONFIG_HOME").c_str());
  // The XDG rules ignore relative values.
  if (!config.empty() && config.front() == NativePath::Separator()) return StripTrailingSeparators(config);
  std::string home = GetHomeFolder();
  if (home.empty()) return std::string();
  return (home == "/" ? std::string() : home) + TV_TEXT("/.config").str();
}

std::string GetDesktopFolder() {
  std::string home = GetHomeFolder();
  std::string config = GetUserConfigFolder();
  if (!config.empty()) {
    std::string fromFile = DesktopFromUserDirs(config + TV_TEXT("/user-dirs.dirs").str(), home);
    if (!fromFile.empty()) return fromFile;
  }
  if (home.empty()) return std::string();
  return (home == "/" ? std::string() : home) + TV_TEXT("/Desktop").str();
}

std::string EnsurePrivateFolder(const std::string& path) {
  if (path.empty() || path.front() != NativePath::Separator()) return std::string();
  const std::string folder = StripTrailingSeparators(path);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  // It must be a real directory (not a link planted by someone else), owned by us and closed to
  // everyone else. In a sticky folder such as /tmp nobody else can rename or replace it after this.
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return std::string();
  if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) return std::string();
  return folder;
}

std::string GetTempFolder() {
  std::string temp = EnvOrEmpty(TV_TEXT("TMPDIR").c_str());
  if (temp.empty()) {
    // /tmp is shared by every user: fixed names directly in it could be planted by someone else,
    // so the program's files go to a folder of this user under it.
    temp = EnsurePrivateFolder(TV_TEXT("/tmp/telvane-").str() + std::to_string(getuid()));
    if (temp.empty()) return temp;
  }
  if (temp.back() != NativePath::Separator()) temp += NativePath::Separator();
  return temp;
}

std::string GetRuntimeFolder() {
  std::string runtime = EnvOrEmpty(TV_TEXT("XDG_RUNTIME_DIR").c_str());
  if (!runtime.empty() && runtime.front() == NativePath::Separator()) {
    struct stat st;
    if (stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return StripTrailingSeparators(runtime);
  }
  // Without $TMPDIR this is the private temporary folder itself; under a $TMPDIR, which may be
  // shared, a private folder of its own.
  std::string base = EnvOrEmpty(TV_TEXT("TMPDIR").c_str());
  if (base.empty()) base = TV_TEXT("/tmp").str();
  if (base.back() != NativePath::Separator()) base += NativePath::Separator();
  return EnsurePrivateFolder(base + TV_TEXT("telvane-").str() + std::to_string(getuid()));
}

}  // namespace telvane
