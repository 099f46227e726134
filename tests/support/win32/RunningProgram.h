// RunningProgram: what ChildProcess needs from a started program in a Windows build, whether it
// runs directly (WindowsProcess) or through the process broker (BrokeredProcess). Captured output
// collects in output(); Terminate ends the program if needed and gives its status in the form
// waitpid reports (exit code << 8, or the signal number when it was killed).
#pragma once

#include "tests/support/win32/OutputLines.h"

namespace telvane::test {

class RunningProgram {
 public:
  virtual ~RunningProgram() = default;

  virtual bool running() = 0;
  virtual int Terminate() = 0;
  // Waits (without ending it) until the program has exited; its status as Terminate gives it.
  virtual int Wait() = 0;
  virtual int pid() const = 0;

  OutputLines& output() { return output_; }

  // The exit code in a waitpid-style status; -1 when the program was killed.
  static int ExitCode(int status) { return (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1; }

 private:
  OutputLines output_;
};

}  // namespace telvane::test
