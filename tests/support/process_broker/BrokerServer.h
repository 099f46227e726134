// BrokerServer: the process broker's listener on 127.0.0.1 (a free port). Each accepted loopback
// connection is served by a BrokerSession on its own thread. Stop (safe from a signal handler)
// makes every session end its program; Run returns once all have, then answers the connections
// that asked for the shutdown by closing them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_broker/ProgramAllowList.h"

namespace telvane::test {

class BrokerServer {
 public:
  BrokerServer(ProgramAllowList allowed, std::string token);
  ~BrokerServer();
  BrokerServer(const BrokerServer&) = delete;
  BrokerServer& operator=(const BrokerServer&) = delete;

  bool Listen(std::string& error);
  int port() const { return port_; }
  void Run();
  void Stop();

  // For the sessions.
  const ProgramAllowList& allowed() const { return allowed_; }
  bool TokenMatches(const std::string& token) const;
  int stop_fd() const { return stop_pipe_[0]; }
  // Keeps a shutdown requester's connection open until the broker has ended everything.
  void HoldUntilStopped(int socket_fd);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  ProgramAllowList allowed_;
  std::string token_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Worker> workers_;
  std::vector<int> held_;
};

}  // namespace telvane::test
