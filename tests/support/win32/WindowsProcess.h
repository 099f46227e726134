// WindowsProcess: a Windows program started with CreateProcessW (arguments quoted so that the
// program's own command-line splitting gives them back unchanged). Its standard output is read by
// a thread into output() when captured (with "\r\n" read as "\n"), else shared with ours; its
// standard error is ours or discarded. Terminate ends it with TerminateProcess (Windows has no
// polite signal for a console program), which reports as killed (status 9).
#pragma once

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/win32/RunningProgram.h"

namespace telvane::test {

class WindowsProcess : public RunningProgram {
 public:
  WindowsProcess() = default;
  ~WindowsProcess() override;
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  bool Start(const std::vector<std::string>& argv, bool capture_stdout, bool keep_stderr);

  bool running() override;
  int Terminate() override;
  int Wait() override;
  int pid() const override { return static_cast<int>(pid_); }

 private:
  int StatusOf(DWORD code) const;
  void FinishReading();

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  bool killed_ = false;
  HANDLE out_read_ = nullptr;
  std::thread reader_;
};

}  // namespace telvane::test
