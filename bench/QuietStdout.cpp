/*
 * Swaps descriptor 1 for /dev/null and back, flushing stdio before each swap so buffered text goes
 * where it was meant to.
 */
#include "bench/QuietStdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace telvane::bench {

QuietStdout::QuietStdout() {
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDOUT_FILENO);
  close(null_fd);
}

QuietStdout::~QuietStdout() {
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
}

}  // namespace telvane::bench
