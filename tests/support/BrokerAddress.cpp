/*
 * Turns a broker address into its one-line text and back. Parse works on a copy and fills
 * `address` only after every check has passed, so a refused text leaves it unchanged.
 */
#include "tests/support/BrokerAddress.h"

#include <cstdlib>

namespace telvane::test {

std::string BrokerAddress::Format() const {
  return host + ":" + std::to_string(port) + ":" + token + "\n";
}

bool BrokerAddress::Parse(const std::string& text, BrokerAddress& address) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  const std::size_t first = line.find(':');
  // Without a first colon the second search is skipped and npos carries over, so one test covers
  // both missing colons.
  const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
  if (second == std::string::npos) return false;
  const std::string host = line.substr(0, first);
  const std::string port = line.substr(first + 1, second - first - 1);
  const std::string token = line.substr(second + 1);
  if (host.rfind("127.", 0) != 0 || port.empty() || token.empty()) return false;
  if (token.find_first_of(" \t\r\n:") != std::string::npos) return false;
  char* end = nullptr;
  const long value = std::strtol(port.c_str(), &end, 10);
  // Text after the digits stops the scan early, and an overflowing number comes back as LONG_MAX,
  // above 65535.
  if (*end != '\0' || value < 1 || value > 65535) return false;
  address.host = host;
  address.port = static_cast<int>(value);
  address.token = token;
  return true;
}

}  // namespace telvane::test
