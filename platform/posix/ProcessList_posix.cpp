#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/AsciiCase.h"
#include "platform/ProcessList.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// The kernel keeps a process's short name (comm) in 15 bytes; a longer name is cut there.
constexpr std::size_t kShortNameBytes = 15;

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name of the process's executable (/proc/<pid>/exe); empty when the link cannot be
// read (another user's process, a kernel thread).
std::string ExecutableName(const std::string& procDir) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink((procDir + TV_TEXT("/exe").str()).c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string target(buffer, static_cast<std::size_t>(n));
  // A replaced or removed executable reads as "<path> (deleted)".
  static constexpr ScrambledLiteral kDeleted(" (deleted)");
  const std::string deleted = kDeleted.str();
  if (target.size() > deleted.size() &&
      target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
    target.erase(target.size() - deleted.size());
  return LastComponent(target);
}

// Whether the process runs an executable of that file name: the executable link's name, or where
// the link cannot be read, the kernel's short name. A short name that fills its 15 bytes may be
// cut; when it starts `name`, the file name of the command line's first word decides (the short
// name only when there is no command line).
bool RunsExecutable(const std::string& procDir, const std::string& name) {
  const std::string executable = ExecutableName(procDir);
  if (!executable.empty()) return EqualsIgnoringAsciiCase(executable, name);
  std::ifstream comm(procDir + TV_TEXT("/comm").str());
  std::string shortName;
  std::getline(comm, shortName);
  if (shortName.size() < kShortNameBytes) return EqualsIgnoringAsciiCase(shortName, name);
  if (name.size() < shortName.size() ||
      !EqualsIgnoringAsciiCase(std::string_view(name).substr(0, shortName.size()), shortName))
    return false;
  std::ifstream cmdline(procDir + TV_TEXT("/cmdline").str(), std::ios::binary);
  std::string first;
  std::getline(cmdline, first, '\0');
  if (first.empty()) return EqualsIgnoringAsciiCase(shortName, name);
  return EqualsIgnoringAsciiCase(LastComponent(first), name);
}

// A process that has ended but whose parent has not collected it yet (a zombie) is no longer
// running, although its entry is still listed.
bool HasEnded(const std::string& procDir) {
  std::ifstream stat(procDir + TV_TEXT("/stat").str());
  std::string line;
  if (!std::getline(stat, line)) return true;  // gone meanwhile
  // The state follows the command name, which is in parentheses and may itself hold ") ".
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

std::vector<ProcessId> FindProcessesByName(const std::string& name) {
  std::vector<ProcessId> found;
  if (name.empty()) return found;
  DIR* proc = opendir(TV_TEXT("/proc").c_str());
  if (proc == nullptr) return found;
  while (struct dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    const std::string dir = TV_TEXT("/proc/").str() + entry->d_name;
    if (RunsExecutable(dir, name) && !HasEnded(dir)) {
      found.push_back(static_cast<ProcessId>(pid));
    }
  }
  closedir(proc);
  std::sort(found.begin(), found.end());
  return found;
}

bool KillProcess(ProcessId pid) {
  if (pid <= 0) return false;  // 0 and negative ids would signal whole process groups
  return kill(pid, SIGKILL) == 0;
}

ProcessId CurrentProcessId() {
  return static_cast<ProcessId>(getpid());
}

}  // namespace telvane
