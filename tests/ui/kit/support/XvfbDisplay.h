// XvfbDisplay: a private X server (Xvfb) for GUI tests. It lets Xvfb pick a free display number
// and report it (-displayfd), so nothing waits on a guess; DISPLAY is set for this process and
// its children. The server is stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace telvane::test {

class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace telvane::test
