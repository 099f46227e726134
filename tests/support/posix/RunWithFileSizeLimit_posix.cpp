/*
 * Runs a function in a forked child under a file size limit, so the calling process keeps its own
 * limit.
 */
#include "tests/support/RunWithFileSizeLimit.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace telvane::test {

std::string FileSizeLimitUnavailable() {
  return "";
}

int RunWithFileSizeLimit(std::uint64_t limitBytes, const std::function<int()>& body) {
  // Text still buffered at the fork would otherwise be written by both processes.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
    // This exit code means the limit could not be set and body never ran.
    int result = 125;
    if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) result = body();
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace telvane::test
