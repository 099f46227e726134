// Standard output onto a per-user log file when it is not a terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DebugConsole.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"

namespace telvane {

namespace {

// The user's state folder by the XDG rules; empty when there is none.
std::string StateFolder() {
  const char* state = std::getenv(TV_TEXT("XDG_STATE_HOME").c_str());
  if (state != nullptr && state[0] == '/') return state;
  const std::string home = GetHomeFolder();
  if (home.empty()) return std::string();
  return home + TV_TEXT("/.local/state").str();
}

// Creates the folder and its missing parents (mode 0700); true when it exists afterwards.
bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The log file opened for appending, or -1. The last two components (our folder and the file)
// are opened without following links and must belong to this user.
int OpenLogFile() {
  const std::string base = StateFolder();
  if (base.empty()) return -1;
  const std::string folder = base + TV_TEXT("/telvane").str();
  if (!MakeFolders(folder)) return -1;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st;
  if (fstat(dir, &st) != 0 || st.st_uid != geteuid()) {
    close(dir);
    return -1;
  }
  const int fd = openat(dir, TV_TEXT("setup.log").c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  close(dir);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool AttachDebugConsole() {
  if (isatty(STDOUT_FILENO)) return true;
  const int fd = OpenLogFile();
  if (fd < 0) return false;
  std::fflush(stdout);
  const bool moved = dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
  close(fd);
  if (moved) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  return moved;
}

}  // namespace telvane
