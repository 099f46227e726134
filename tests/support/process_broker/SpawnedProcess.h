// SpawnedProcess: a Linux program the process broker started, in its own process group, with its
// standard output (and standard error, unless discarded) on pipes the broker reads. The program
// is killed when the thread that started it ends early (parent-death signal). Ending it is
// SIGTERM first, then SIGKILL for its whole group; the destructor kills and reaps what is left.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace telvane::test {

class SpawnedProcess {
 public:
  SpawnedProcess() = default;
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  // Runs `path` with `argv` and the broker's environment plus `environment` (NAME=value entries
  // replace same-named ones). False with the reason when it could not be started.
  bool Start(const std::string& path, const std::vector<std::string>& argv,
             const std::vector<std::string>& environment, bool keep_stderr, std::string& error);

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  // Readable once the program has exited; -1 when the kernel offers no process descriptors.
  int exit_fd() const { return exit_fd_; }

  void CloseStdout();
  void CloseStderr();
  void Terminate();  // SIGTERM to the program
  void Kill();       // SIGKILL to its process group
  // True once the program has exited and was reaped; `status` as from waitpid.
  bool Reap(int& status);

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int exit_fd_ = -1;
};

}  // namespace telvane::test
