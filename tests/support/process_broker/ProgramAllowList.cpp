/*
 * Decides which programs may be started by comparing link-free absolute paths. Add resolves each
 * allowed entry once and keeps it as a folder prefix or an exact file; Resolve turns a request
 * into an absolute path, resolves it the same way and looks for a match in both lists. Entries
 * must be added before the Resolve calls that depend on them.
 */
#include "tests/support/process_broker/ProgramAllowList.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace telvane::test {

namespace {

bool RealPath(const std::string& path, std::string& real) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  real = buffer;
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A bare name found in PATH, as the shell would find it; empty when it is nowhere.
std::string SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // Empty and relative PATH entries would depend on the current folder, so they are skipped and
    // each candidate is absolute.
    if (folder.empty() || folder[0] != '/') continue;
    const std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return "";
}

}  // namespace

bool ProgramAllowList::Add(const std::string& path, std::string& error) {
  std::string real;
  struct stat info {};
  if (!RealPath(path, real) || stat(real.c_str(), &info) != 0) {
    error = "no such file or folder: " + path;
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    // The trailing slash makes the prefix test stop at a folder boundary: "/opt/app/" matches
    // "/opt/app/bin/x" but not "/opt/apple/x". The root already ends in one, and "//" would match
    // nothing.
    folders_.push_back(real == "/" ? real : real + "/");
  } else {
    files_.push_back(real);
  }
  return true;
}

bool ProgramAllowList::Resolve(const std::string& program, std::string& resolved,
                               std::string& error) const {
  std::string found;
  if (program.find('/') == std::string::npos) {
    found = SearchPath(program);
  } else if (program[0] == '/') {
    found = program;
  } else {
    error = "a relative program path is refused: " + program;
    return false;
  }
  std::string real;
  // The executable check is made on the resolved path, the same one that is matched below and
  // handed back.
  if (found.empty() || !RealPath(found, real) || !IsExecutableFile(real)) {
    error = "no such program: " + program;
    return false;
  }
  for (const std::string& file : files_) {
    if (real == file) return resolved = real, true;
  }
  for (const std::string& folder : folders_) {
    if (real.compare(0, folder.size(), folder) == 0) return resolved = real, true;
  }
  error = "not on the allow list: " + program;
  return false;
}

}  // namespace telvane::test
