#include "platform/ProcessExit.h"

#include <windows.h>

#include <cstdio>

namespace telvane {

void EndProcess(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Ends every thread at once; unlike ExitProcess, no library gets a detach notification that
  // could wait for a lock a thread still at work holds.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  // Not reached; kept for the compiler's sake of a function that does not return.
  for (;;) ExitProcess(static_cast<UINT>(exitCode));
}

void PrepareProcessSignals() {
  // A write to a closed pipe or socket already fails with an error on Windows.
}

}  // namespace telvane
