#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ProcessList.h"
#include "ScrambledLiteral.h"

namespace telvane {

namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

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
    if (EqualsIgnoringCase(ExecutableName(dir), name)) found.push_back(static_cast<ProcessId>(pid));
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
