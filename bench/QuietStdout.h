// QuietStdout: standard output goes to /dev/null while an object lives, so that the installer's
// per-file and per-entry log lines do not drown a benchmark's figures. Linux only.
#pragma once

namespace telvane::bench {

class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace telvane::bench
