/*
 * Starts a program through fork and execve, with its output on pipes, and tracks it until it is
 * reaped. Start learns from a third, close-on-exec pipe whether the exec worked, and only then
 * fills in the members. A positive pid_ means a child that still has to be reaped; Reap and the
 * destructor are what collect it, and the signalling methods do nothing without it.
 */
#include "tests/support/process_broker/SpawnedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace telvane::test {

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& additions) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& addition : additions) {
      // Comparing up to and including the "=" keeps longer names apart: for "PATH", the five
      // characters "PATH=" must match, so an addition "PATHS=x" leaves PATH in place.
      if (addition.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) merged.push_back(text);
  }
  merged.insert(merged.end(), additions.begin(), additions.end());
  return merged;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const char* path, char* const* argv, char* const* envp, pid_t parent,
                            int stdout_fd, int stderr_fd, int report_fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that ends after the prctl call. If the parent was gone
  // before that, getppid already names another process and the child ends itself.
  if (getppid() != parent) _exit(127);
  setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask and ignored signals survive an exec, so without these resets the program would
  // inherit them, such as the SIGPIPE that the broker ignores.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  const int null_fd = open("/dev/null", O_RDWR);
  // The descriptors dup2 makes do not carry the close-on-exec flag, so the standard streams stay
  // open in the program while the original pipe ends close. A stderr_fd of -1 sends standard error
  // to /dev/null.
  if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(stdout_fd, STDOUT_FILENO) < 0 ||
      dup2(stderr_fd >= 0 ? stderr_fd : null_fd, STDERR_FILENO) < 0) {
    const int error = errno;
    (void)!write(report_fd, &error, sizeof error);
    _exit(127);
  }
  // Returns only on failure. On success the exec closes report_fd, and the parent reads end of
  // file instead of an error number.
  execve(path, argv, envp);
  const int error = errno;
  (void)!write(report_fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

SpawnedProcess::~SpawnedProcess() {
  CloseStdout();
  CloseStderr();
  if (pid_ > 0) {
    // Must come before the wait, which would otherwise block for as long as the program keeps
    // running.
    Kill();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(exit_fd_);
}

bool SpawnedProcess::Start(const std::string& path, const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, bool keep_stderr,
                           std::string& error) {
  // The arrays are built before the fork because the child must not allocate memory. They only
  // point into argv and merged, which therefore have to outlive the fork.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> merged = MergedEnvironment(environment);
  std::vector<char*> envp;
  for (const std::string& entry : merged) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || (keep_stderr && pipe2(err, O_CLOEXEC) != 0) ||
      pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    for (int* fds : {out, err, report}) {
      CloseFd(fds[0]);
      CloseFd(fds[1]);
    }
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0)
    ExecChild(path.c_str(), args.data(), envp.data(), parent, out[1], err[1], report[1]);
  if (pid > 0) setpgid(pid, pid);  // also here, so a kill of the group never races the child
  // While the parent held these write ends, the read of the report pipe below would never see end
  // of file, nor would a reader of the program's output.
  CloseFd(out[1]);
  CloseFd(err[1]);
  CloseFd(report[1]);
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    CloseFd(out[0]);
    CloseFd(err[0]);
    CloseFd(report[0]);
    return false;
  }
  int child_errno = 0;
  ssize_t got = 0;
  do {
    // Blocks until the child has either executed the program or failed. A whole int is the child's
    // errno; zero bytes mean the pipe closed without a reported error.
    got = read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  CloseFd(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = "cannot run " + path + ": " + std::strerror(child_errno);
    CloseFd(out[0]);
    CloseFd(err[0]);
    return false;
  }
  pid_ = pid;
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  // The child has not been reaped yet, so even if it has already exited, its pid cannot have
  // passed to another process.
  exit_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return true;
}

void SpawnedProcess::CloseStdout() {
  CloseFd(stdout_fd_);
}

void SpawnedProcess::CloseStderr() {
  CloseFd(stderr_fd_);
}

void SpawnedProcess::Terminate() {
  // The check matters because pid_ is -1 when there is no child, and kill with -1 signals every
  // process the caller may signal.
  if (pid_ > 0) kill(pid_, SIGTERM);
}

void SpawnedProcess::Kill() {
  if (pid_ <= 0) return;
  // A negative pid addresses the whole group; the second call reaches the program itself should it
  // have left that group.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
}

bool SpawnedProcess::Reap(int& status) {
  if (pid_ <= 0) return false;
  // With WNOHANG this returns 0 while the program still runs, so Reap never blocks and can be
  // called repeatedly.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done != pid_) return false;
  // Once reaped, the pid may be reused, so it is forgotten here to keep a later Kill or Terminate
  // off a stranger. The output pipes stay open for what is still unread.
  pid_ = -1;
  CloseFd(exit_fd_);
  return true;
}

}  // namespace telvane::test
