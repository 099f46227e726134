// OwnXvfb: an Xvfb of the benchmark's own on a free display number, for runs without a DISPLAY;
// it ends with the object.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"

namespace telvane::bench {

class OwnXvfb {
 public:
  // Starts the server and waits until it accepts connections; false when it could not.
  bool Start();
  const std::string& display() const { return display_; }

 private:
  telvane::test::ChildProcess xvfb_;
  std::string display_;
};

}  // namespace telvane::bench
