// BrokerAddress: where the process broker listens and the token a request must carry, as kept in
// its address file: one line "127.0.0.1:PORT:TOKEN". The file is readable by its owner alone, so
// only the user who started the broker can use it.
#pragma once

#include <string>

namespace telvane::test {

struct BrokerAddress {
  std::string host;
  int port = 0;
  std::string token;

  std::string Format() const;
  // False unless `text` (one line, trailing white space allowed) is host:port:token with a
  // loopback IPv4 host, a port in 1..65535 and a non-empty token.
  static bool Parse(const std::string& text, BrokerAddress& address);
};

}  // namespace telvane::test
