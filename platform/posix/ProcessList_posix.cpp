#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "AsciiCase.h"
#include "ProcessList.h"
#include "ScrambledLiteral.h"

namespace telvane {

namespace {

// The executable's file name of a process: the last component of /proc/<pid>/exe, or its comm
// when the link cannot be read.
std::string ExecutableName(const std::string& procDir) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink((procDir + TV_TEXT("/exe").str()).c_str(), buffer, sizeof buffer - 1);
  if (n > 0) {
    std::string target(buffer, static_cast<std::size_t>(n));
    // A replaced or removed executable reads as "<path> (deleted)".
    static constexpr ScrambledLiteral kDeleted(" (deleted)");
    const std::string deleted = kDeleted.str();
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
      target.erase(target.size() - deleted.size());
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
  }
  std::ifstream comm(procDir + TV_TEXT("/comm").str());
  std::string name;
  std::getline(comm, name);
  return name;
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
    if (EqualsIgnoringAsciiCase(ExecutableName(dir), name) && !HasEnded(dir)) {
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
