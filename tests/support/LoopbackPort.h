// LoopbackPort: TCP port helpers on 127.0.0.1 for tests that start servers which cannot report
// the port they bound. Free() is a port the system had free a moment ago (bound to port 0, then
// released; another process may take it before it is used). Accepts() tells whether a server
// accepts connections on `port` now. Both return 0 / false when sockets are not available.
#pragma once

namespace telvane::test {

class LoopbackPort {
 public:
  static int Free();
  static bool Accepts(int port);
};

}  // namespace telvane::test
