// A process that reads the developer switches the way the installer does at start-up, then
// writes two lines to standard output: "test mode <0|1>" and "log line".
#include <cstdio>

#include "ui/DeveloperSwitches.h"

int main() {
  telvane::OpenDebugConsole();
  std::printf("test mode %d\n", telvane::ReadTestMode() ? 1 : 0);
  std::printf("log line\n");
  return 0;
}
