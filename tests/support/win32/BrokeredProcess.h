// BrokeredProcess: a Linux program run by the process broker for a test under Wine. The broker's
// address file is named by TELVANE_PROCESS_BROKER (a Linux or Windows path). The test's TELVANE_*
// variables go with the request (except that one), arguments and values that are absolute
// Windows paths in Linux form. A thread receives the program's output: captured output into
// output(), forwarded output and standard error onto ours. Terminate asks the broker to end the
// program (SIGTERM, then SIGKILL) and gives the waitpid status the broker reports.
#pragma once

#include <winsock2.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/win32/RunningProgram.h"

namespace telvane::test {

class BrokeredProcess : public RunningProgram {
 public:
  BrokeredProcess() = default;
  ~BrokeredProcess() override;
  BrokeredProcess(const BrokeredProcess&) = delete;
  BrokeredProcess& operator=(const BrokeredProcess&) = delete;

  // False (with the reason on standard error) when the broker is not there or refused.
  bool Start(const std::vector<std::string>& argv, bool capture_stdout, bool keep_stderr);

  bool running() override;
  int Terminate() override;
  int Wait() override;
  int pid() const override { return pid_; }

 private:
  void Receive();
  void Close();

  SOCKET socket_ = INVALID_SOCKET;
  int pid_ = -1;
  std::thread receiver_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace telvane::test
