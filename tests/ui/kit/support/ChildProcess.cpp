/*
 * Runs a program through posix_spawnp with its standard output and standard error each tied to a
 * pipe, then gathers both streams and the exit code. Start leaves the pid and the two read ends in
 * the object; Wait drains the pipes, reaps the child and clears the pid. Run does both on a local
 * object, and the destructor kills and reaps a child that was not waited for.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace telvane::test {

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }
  // Keyed by variable name, so an entry of env replaces the inherited one: PATH=/a followed by
  // PATH=/b leaves only PATH=/b. envp points into these strings, so the map must outlive the
  // spawn.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    vars[entry.substr(0, entry.find('='))] = entry;
  }
  for (const auto& entry : env) vars[entry.substr(0, entry.find('='))] = entry;
  std::vector<char*> envp;
  for (auto& [name, entry] : vars) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  const int rc = posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends, or the reads in Wait would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    pid_ = -1;
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  return true;
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  // Read both pipes to their end so a chatty child never blocks on a full pipe.
  while (outFd_ >= 0 || errFd_ >= 0) {
    // poll skips a negative descriptor and leaves its revents at 0, so a stream already closed
    // costs nothing here.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd_ : errFd_;
      if (fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n > 0) {
        (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Makes a second Wait return -1 and keeps the destructor from signalling a pid the system may
  // have reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::Run(const std::vector<std::string>& argv, std::string* out, std::string* err,
                      const std::vector<std::string>& env) {
  ChildProcess child;
  if (!child.Start(argv, env)) return -1;
  const int code = child.Wait();
  if (out != nullptr) *out = child.Out();
  if (err != nullptr) *err = child.Err();
  return code;
}

}  // namespace telvane::test
