// ChildProcess: starts a program (no shell; arguments passed as they are) and optionally reads its
// standard output line by line. Terminate() asks it to end (SIGTERM, or the system's equivalent),
// escalating to a kill when it does not within a few seconds; the destructor does the same.
//
// In a Windows build, a Linux program (argv[0] an absolute path starting with '/', or a bare name
// without ".exe", like "openssl") is run by the process broker (see BrokerProtocol.h), and its
// arguments that are absolute Windows paths reach it in Linux form (HostPath); pid() is then its
// Linux process id. Windows programs run directly; their captured "\r\n" line ends read as "\n",
// and one ended by Terminate reports as killed by signal 9 (Windows has no polite end for it).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace telvane::test {

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (searched in PATH when it has no '/'). `capture_stdout` pipes its standard
  // output to ReadLine; otherwise it shares ours. False when it could not be started.
  bool Start(const std::vector<std::string>& argv, bool capture_stdout);

  // Where a program started with options writes and what environment it gets.
  struct Options {
    bool capture_stdout = false;  // as Start's flag; wins over stdout_file
    std::string stdout_file;      // standard output into this file (created or emptied)
    std::string stderr_file;      // standard error into this file; the stdout_file's name: both
                                  // into that one file; "/dev/null" discards it
    std::vector<std::string> environment;  // "NAME=value" entries replacing inherited NAME
    std::vector<std::string> unset;        // names left out of the inherited environment
  };
  // Starts argv[0] as Start does, with the options (an empty field leaves ours as it is). The
  // Windows build takes capture_stdout only and refuses (false) the other options.
  bool Start(const std::vector<std::string>& argv, const Options& options);

  // Waits until the program ends by itself; its exit status as from waitpid (-1 when not
  // started). Captured output stays readable with ReadLine.
  int Wait();

  // The next line of the child's output without its line feed; false at end of output or when
  // nothing arrived before `deadline`.
  bool ReadLine(std::string& line, std::chrono::milliseconds deadline);

  bool running();   // not yet exited (reaps it when it has)
  int Terminate();  // exit status as from waitpid, or -1 when not started
  int pid() const;  // the process id; -1 when not running

  // Runs a program to its end; returns its exit code (-1 when it could not run or was killed).
  // `output` receives its standard output when given; standard error is discarded unless
  // `keep_stderr`.
  static int Run(const std::vector<std::string>& argv, std::string* output = nullptr,
                 bool keep_stderr = false);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace telvane::test
