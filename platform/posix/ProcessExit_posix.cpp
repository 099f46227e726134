/*
 * Flushes stdio by hand because _exit skips that, and ignores SIGPIPE so such writes return EPIPE.
 */
#include "platform/ProcessExit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace telvane {

void EndProcess(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exitCode);
}

void PrepareProcessSignals() {
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace telvane
