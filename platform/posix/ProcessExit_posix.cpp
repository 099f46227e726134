#include "platform/ProcessExit.h"

#include <unistd.h>

#include <cstdio>

namespace telvane {

void EndProcess(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exitCode);
}

}  // namespace telvane
