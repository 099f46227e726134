#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

#include "tests/support/LoopbackPort.h"
#include "tests/support/win32/Winsock.h"

namespace telvane::test {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

int LoopbackPort::Free() {
  if (!Winsock::Ready()) return 0;
  const SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return 0;
  // Port 0 lets the system choose; getsockname then tells which port it took.
  sockaddr_in address = Loopback(0);
  int length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  closesocket(fd);
  return port;
}

bool LoopbackPort::Accepts(int port) {
  if (!Winsock::Ready()) return false;
  const SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return false;
  sockaddr_in address = Loopback(port);
  // This is a real connection, so the listening program sees one that opens and closes without
  // data.
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(fd);
  return connected;
}

// The socket is bound but never listens, and stays open on success so that no one else gets the
// port. The static keeps one result for the whole process, including a 0 from a failure.
int LoopbackPort::Refusing() {
  static const int port = [] {
    if (!Winsock::Ready()) return 0;
    const SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == INVALID_SOCKET) return 0;
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      closesocket(fd);
      return 0;
    }
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}

const char* LoopbackPort::TlsHost() { return "localhost"; }

}  // namespace telvane::test
