// BrokerSession: one connection to the process broker. Reads the request (checking its token),
// starts the allowed program, streams its output back and reports its exit status; ends the
// program when the test asks, when the connection drops or when the broker stops. A shutdown
// request with the right token stops the whole broker.
#pragma once

#include <string>

#include "tests/support/process_broker/ProgramAllowList.h"

namespace telvane::test {

class BrokerServer;

class BrokerSession {
 public:
  BrokerSession(BrokerServer& server, int socket_fd) : server_(server), socket_(socket_fd) {}
  ~BrokerSession();
  BrokerSession(const BrokerSession&) = delete;
  BrokerSession& operator=(const BrokerSession&) = delete;

  // Serves the connection to its end (on the session's own thread).
  void Run();

 private:
  bool Send(char type, const std::string& payload);

  BrokerServer& server_;
  int socket_;
  bool peer_gone_ = false;
};

}  // namespace telvane::test
