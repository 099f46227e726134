#include "bench/OwnXvfb.h"

#include <chrono>

namespace telvane::bench {

bool OwnXvfb::Start() {
  // "-displayfd 1": Xvfb writes the display number on its standard output once it accepts
  // connections.
  telvane::test::ChildProcess::Options options;
  options.capture_stdout = true;
  options.stderr_file = "/dev/null";
  if (!xvfb_.Start({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                    "1280x800x24"},
                   options)) {
    return false;
  }
  std::string number;
  if (!xvfb_.ReadLine(number, std::chrono::seconds(30)) || number.empty()) return false;
  display_ = ":" + number;
  return true;
}

}  // namespace telvane::bench
