// Winsock: starts the Windows socket library once for the test process (it stays up until the
// process ends). Ready() is false when it could not be started.
#pragma once

namespace telvane::test {

class Winsock {
 public:
  static bool Ready();
};

}  // namespace telvane::test
