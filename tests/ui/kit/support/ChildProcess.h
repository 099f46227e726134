// ChildProcess: runs a program (no shell) for a test, with extra environment, and collects its
// exit code and output. Run waits for it; Start / Wait let the caller do other work meanwhile.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace telvane::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // env entries are "NAME=value" added to (or replacing in) the current environment.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  // Waits for the end, reading all output; returns the exit code (-1 on a signal).
  int Wait();
  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }
  pid_t Pid() const { return pid_; }

  // Start + Wait.
  static int Run(const std::vector<std::string>& argv, std::string* out = nullptr,
                 std::string* err = nullptr, const std::vector<std::string>& env = {});

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace telvane::test
