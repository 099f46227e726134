/*
 * Starts Winsock 2.2 on the first call and keeps the result, even a failure.
 */
#include "tests/support/win32/Winsock.h"

#include <winsock2.h>

namespace telvane::test {

bool Winsock::Ready() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace telvane::test
