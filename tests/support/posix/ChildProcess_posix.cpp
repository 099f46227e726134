/*
 * Starts child processes with posix_spawnp and waits for them, either through an object that holds
 * one running child or through the static Run, which does everything in one call. Both go through
 * Spawn, which turns the options into file actions, an environment and signal settings. The
 * object's methods share the Impl state: a pid above 0 means a child not yet reaped, and an out_fd
 * of 0 or more means its output pipe is still open.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace telvane::test {

namespace {

// The inherited environment with `options`' entries in place of those of the same name and the
// unset names left out.
std::vector<std::string> Environment(const ChildProcess::Options& options) {
  // The given entries are kept as they are; inherited ones are added behind them when nothing
  // below drops them.
  std::vector<std::string> out = options.environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool keep = true;
    for (const std::string& given : options.environment) {
      // The '=' is part of the comparison so that only whole names match: a given PATH=/x replaces
      // the inherited PATH but leaves PATHS alone.
      keep = keep && given.compare(0, name.size() + 1, name + "=") != 0;
    }
    for (const std::string& dropped : options.unset) keep = keep && dropped != name;
    if (keep) out.push_back(entry);
  }
  return out;
}

// Starts argv with its output on `stdout_fd` / `stderr_fd` when given (>= 0), else as `options`
// say (when given), else on ours.
pid_t Spawn(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd,
            const ChildProcess::Options* options = nullptr) {
  // argv must not be empty, since args[0] names the program; Start and Run check this first.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (options != nullptr) {
    // envp points into these strings, so they must stay alive and unchanged until the spawn call
    // is done.
    environment = Environment(*options);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  constexpr int kFileFlags = O_WRONLY | O_CREAT | O_TRUNC;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    // The duplicate stays open across exec although the pipe itself was made with O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else if (options != nullptr && !options->stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options->stdout_file.c_str(),
                                     kFileFlags, 0644);
  }
  if (stderr_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  } else if (options != nullptr && !options->stderr_file.empty()) {
    // One file for both streams is opened once and duplicated, so they share a write position;
    // with two opens each would overwrite the other's text. This relies on the stdout action being
    // added first, because actions run in the order they were added.
    if (stdout_fd < 0 && options->stderr_file == options->stdout_file) {
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options->stderr_file.c_str(),
                                       kFileFlags, 0644);
    }
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal dispositions and no blocked signals.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so a test process that ignores SIGPIPE would
  // otherwise pass that on.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                              options != nullptr ? envp.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

class ChildProcess::Impl {
 public:
  pid_t pid = -1;
  int out_fd = -1;
  // Bytes taken from the pipe that ReadLine has not handed out yet.
  std::string buffered;
  // The raw wait status, not an exit code; -1 until a child has been reaped.
  int status = -1;
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  Terminate();
}

int ChildProcess::pid() const {
  return impl_->pid;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool capture_stdout) {
  Options options;
  options.capture_stdout = capture_stdout;
  return Start(argv, options);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Options& options) {
  // A second child is refused until the first has been reaped.
  if (argv.empty() || impl_->pid > 0) return false;
  int pipe_fds[2] = {-1, -1};
  if (options.capture_stdout && pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  impl_->pid = Spawn(argv, pipe_fds[1], -1, &options);
  // The parent's write end must be closed, or reading would never see the end of the output.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (impl_->pid <= 0) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    impl_->pid = -1;
    return false;
  }
  impl_->out_fd = pipe_fds[0];
  return true;
}

// One deadline covers the whole call, however many reads it takes, and a line already buffered is
// returned even with a deadline of zero. Text behind the last newline is not returned: at the end
// of the output the result is false and that text stays buffered.
bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const std::size_t end = impl_->buffered.find('\n');
    if (end != std::string::npos) {
      line = impl_->buffered.substr(0, end);
      impl_->buffered.erase(0, end + 1);
      return true;
    }
    if (impl_->out_fd < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{impl_->out_fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(impl_->out_fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(impl_->out_fd);
      impl_->out_fd = -1;
      continue;
    }
    impl_->buffered.append(chunk, static_cast<std::size_t>(got));
  }
}

bool ChildProcess::running() {
  if (impl_->pid <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(impl_->pid, &status, WNOHANG);
  // waitpid has reaped the child here, so its status is kept for a later Wait or Terminate.
  if (done == impl_->pid) {
    impl_->status = status;
    impl_->pid = -1;
    return false;
  }
  return done == 0;
}

int ChildProcess::Wait() {
  // Captured output is read to its end first (the child could block on a full pipe otherwise);
  // ReadLine still hands it out afterwards.
  while (impl_->out_fd >= 0) {
    char chunk[4096];
    const ssize_t got = read(impl_->out_fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(impl_->out_fd);
      impl_->out_fd = -1;
    } else {
      impl_->buffered.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // The child was reaped earlier, or none was started.
  if (impl_->pid <= 0) return impl_->status;
  int status = 0;
  while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  impl_->status = status;
  impl_->pid = -1;
  return impl_->status;
}

// Sends SIGTERM, looks every 5 ms for about 10 seconds, then sends SIGKILL. Output still in the
// pipe is dropped, but lines already buffered can still be read.
int ChildProcess::Terminate() {
  if (impl_->out_fd >= 0) {
    close(impl_->out_fd);
    impl_->out_fd = -1;
  }
  if (impl_->pid <= 0) return impl_->status;
  kill(impl_->pid, SIGTERM);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(impl_->pid, &status, WNOHANG);
    if (done == impl_->pid || done < 0) break;
    if (std::chrono::steady_clock::now() > give_up) {
      kill(impl_->pid, SIGKILL);
      waitpid(impl_->pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  impl_->status = status;
  impl_->pid = -1;
  return impl_->status;
}

// Returns the exit code, or -1 when the program could not be started or was ended by a signal.
// Output is read to its end before the wait, so a child that writes more than the pipe holds does
// not block forever.
int ChildProcess::Run(const std::vector<std::string>& argv, std::string* output, bool keep_stderr) {
  if (argv.empty()) return -1;
  int pipe_fds[2] = {-1, -1};
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Spawn(argv, pipe_fds[1], keep_stderr ? -1 : null_fd);
  close(pipe_fds[1]);
  if (null_fd >= 0) close(null_fd);
  if (pid <= 0) {
    close(pipe_fds[0]);
    return -1;
  }
  std::string collected;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(pipe_fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    collected.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) *output = collected;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace telvane::test
