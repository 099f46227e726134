// LoopbackPort: TCP port helpers on 127.0.0.1 for tests that start servers which cannot report
// the port they bound. Free() is a port the system had free a moment ago (bound to port 0, then
// released; another process may take it before it is used). Accepts() tells whether a server
// accepts connections on `port` now. Refusing() is a port bound for the life of the process but
// never listening: connections to it are refused and no other program can take it. All return
// 0 / false when sockets are not available. TlsHost() is the name HTTPS addresses of local test
// servers use: the address itself on Linux, "localhost" on Windows, whose TLS library (through
// curl) matches only DNS names of a certificate; the test certificates carry both.
#pragma once

namespace telvane::test {

class LoopbackPort {
 public:
  static int Free();
  static bool Accepts(int port);
  static int Refusing();
  static const char* TlsHost();
};

}  // namespace telvane::test
