/*
 * Accepts connections on a loopback port and serves each on its own thread until a stop is asked
 * for. Listen must succeed before Run. Run and the sessions poll the read end of the stop pipe,
 * and Stop writes a byte to it. Run then joins the session threads and closes the held connections
 * last; mutex_ guards the worker and held lists.
 */
#include "tests/support/process_broker/BrokerServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/process_broker/BrokerSession.h"

namespace telvane::test {

BrokerServer::BrokerServer(ProgramAllowList allowed, std::string token)
    : allowed_(std::move(allowed)), token_(std::move(token)) {}

BrokerServer::~BrokerServer() {
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

// Port 0 lets the kernel choose, and getsockname reads the choice into port_. Descriptors opened
// before a failure are left to the destructor.
bool BrokerServer::Listen(std::string& error) {
  // The write end never blocks, so Stop is safe in a signal handler.
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0 || fcntl(stop_pipe_[1], F_SETFL, O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

void BrokerServer::Run() {
  for (;;) {
    pollfd waiting[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The byte is not read, so the pipe stays readable and every session sees the stop as well.
    if (waiting[1].revents != 0) break;
    if (waiting[0].revents == 0) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Bound to loopback already; a peer from elsewhere would mean a misrouted connection.
    if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished threads are collected at each new connection, so the list does not grow for the
    // life of the broker. Joining under the lock is possible because done is set only after the
    // session's Run, which may itself need mutex_.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->done) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    // Shared by the thread and its Worker entry, so the flag lives as long as either needs it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done] {
                          BrokerSession session(*this, fd);
                          session.Run();
                          *done = true;
                        }),
                        done});
  }
  // The list is moved out so the joins run without the lock; a session in HoldUntilStopped needs
  // it and could otherwise never finish.
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& worker : workers) worker.thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Closing these tells the shutdown requesters that every session has ended, so it must follow
  // the joins.
  for (int fd : held_) close(fd);
  held_.clear();
}

void BrokerServer::Stop() {
  const char byte = 'x';
  (void)!write(stop_pipe_[1], &byte, 1);
}

bool BrokerServer::TokenMatches(const std::string& token) const {
  // Compares every byte whatever the first difference, so timing tells nothing.
  unsigned difference = token.size() == token_.size() ? 0u : 1u;
  // The modulo keeps the index in range when the given token is longer: with two stored bytes, i =
  // 2 compares against index 0, and the size difference has already decided the result. An empty
  // stored token matches nothing.
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(token[i]) ^
                  static_cast<unsigned char>(token_[i % (token_.empty() ? 1 : token_.size())]);
  }
  return difference == 0 && !token_.empty();
}

void BrokerServer::HoldUntilStopped(int socket_fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.push_back(socket_fd);
}

}  // namespace telvane::test
