// ChildProcess: starts a program (no shell; arguments passed as they are) and optionally reads its
// standard output line by line through a pipe. Terminate() asks it to end (SIGTERM), escalating to
// SIGKILL when it does not within a few seconds; the destructor does the same.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace telvane::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (searched in PATH when it has no '/'). `capture_stdout` pipes its standard
  // output to ReadLine; otherwise it shares ours. False when it could not be started.
  bool Start(const std::vector<std::string>& argv, bool capture_stdout);

  // The next line of the child's output without its line feed; false at end of output or when
  // nothing arrived before `deadline`.
  bool ReadLine(std::string& line, std::chrono::milliseconds deadline);

  bool running();   // not yet exited (reaps it when it has)
  int Terminate();  // exit status as from waitpid, or -1 when not started
  pid_t pid() const { return pid_; }

  // Runs a program to its end; returns its exit code (-1 when it could not run or was killed).
  // `output` receives its standard output when given; standard error is discarded unless
  // `keep_stderr`.
  static int Run(const std::vector<std::string>& argv, std::string* output = nullptr,
                 bool keep_stderr = false);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffered_;
  int status_ = -1;
};

}  // namespace telvane::test
