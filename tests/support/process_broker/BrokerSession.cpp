/*
 * Serves one broker connection: it collects frames until a whole request has arrived, checks it,
 * and then either passes a shutdown to the server or runs a program. While the program runs, a
 * single poll loop watches the socket, the program's output, its exit and the broker's stop pipe.
 * Each reason to end the program goes through the same SIGTERM, grace time and SIGKILL steps. Once
 * Send fails, peer_gone_ makes later sends return at once, but the loop goes on until the program
 * is reaped.
 */
#include "tests/support/process_broker/BrokerSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "tests/support/BrokerFrameReader.h"
#include "tests/support/BrokerProtocol.h"
#include "tests/support/process_broker/BrokerServer.h"
#include "tests/support/process_broker/SpawnedProcess.h"

namespace telvane::test {

namespace {

using Clock = std::chrono::steady_clock;

// Limits the wait for the whole request, not for each read.
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr auto kGraceTime = std::chrono::seconds(10);  // between SIGTERM and SIGKILL
constexpr int kSendTimeoutMs = 30000;

// Only the project's own variables cross over: the test cannot change how the loader or a shell
// behaves for the program (no LD_PRELOAD, PATH and the like).
bool AllowedVariable(const std::string& entry) {
  // TELVANE_A1=x passes; TELVANE_x=1 fails on the lower-case letter, and TELVANE_=1 because
  // nothing follows the prefix.
  const std::size_t equals = entry.find('=');
  if (equals == std::string::npos || entry.compare(0, 8, "TELVANE_") != 0 || equals == 8) {
    return false;
  }
  for (std::size_t i = 0; i < equals; ++i) {
    const char c = entry[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Returns the byte count, 0 at the end or -1 on an error. `out` is replaced, not appended to, and
// only when bytes arrived.
int ReadSome(int fd, std::string& out) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) out.assign(chunk, static_cast<std::size_t>(got));
    return static_cast<int>(got);
  }
}

}  // namespace

BrokerSession::~BrokerSession() {
  if (socket_ >= 0) close(socket_);
}

bool BrokerSession::Send(char type, const std::string& payload) {
  if (peer_gone_) return false;
  const std::string frame =
      BrokerProtocol::EncodeFrame(static_cast<BrokerFrameType>(type), payload);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // The timeout applies to each wait for room, so a slow peer that keeps reading is not cut off.
    pollfd writable{socket_, POLLOUT, 0};
    const int ready = poll(&writable, 1, kSendTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that could end the
    // whole broker.
    const ssize_t put =
        ready > 0 ? send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL) : -1;
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      peer_gone_ = true;
      return false;
    }
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

void BrokerSession::Run() {
  BrokerFrameReader reader;
  BrokerFrame frame;
  const auto request_deadline = Clock::now() + kRequestTime;
  // A client that is too slow, sends bad frames or disconnects gets no answer, and neither does
  // one still sending when the broker stops.
  while (!reader.Next(frame)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(request_deadline - Clock::now());
    if (reader.bad() || left.count() <= 0) return;
    pollfd waiting[2] = {{socket_, POLLIN, 0}, {server_.stop_fd(), POLLIN, 0}};
    if (poll(waiting, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
    if (waiting[1].revents != 0) return;
    if (waiting[0].revents == 0) continue;
    std::string data;
    if (ReadSome(socket_, data) <= 0) return;
    reader.Feed(data.data(), data.size());
  }

  if (frame.type == BrokerFrameType::kShutdown) {
    std::vector<std::string> strings;
    if (BrokerProtocol::DecodeStrings(frame.payload, strings) && strings.size() == 1 &&
        server_.TokenMatches(strings[0])) {
      // The server now owns the socket, and -1 keeps the destructor from closing it; an early
      // close would tell the requester that the shutdown was complete.
      server_.HoldUntilStopped(socket_);
      socket_ = -1;
      server_.Stop();
    } else {
      std::fprintf(stderr, "telvane-process-broker: refused a shutdown without the token\n");
      Send('F', "refused");
    }
    return;
  }
  BrokerStartRequest request;
  if (frame.type != BrokerFrameType::kStart ||
      !BrokerProtocol::DecodeStart(frame.payload, request) ||
      !server_.TokenMatches(request.token)) {
    std::fprintf(stderr, "telvane-process-broker: refused a request without the token\n");
    Send('F', "refused");
    return;
  }
  // One refused entry fails the whole request before anything is started. Only its name is sent
  // back, not its value.
  for (const std::string& entry : request.environment) {
    if (!AllowedVariable(entry)) {
      Send('F', "refused environment entry: " + entry.substr(0, entry.find('=')));
      return;
    }
  }
  std::string path;
  std::string error;
  SpawnedProcess child;
  // The order matters: Resolve fills in the path that Start then uses. With an empty argv neither
  // runs and error stays empty, which gives "no program" below.
  if (request.argv.empty() || !server_.allowed().Resolve(request.argv[0], path, error) ||
      !child.Start(path, request.argv, request.environment, request.keep_stderr, error)) {
    std::fprintf(stderr, "telvane-process-broker: %s\n", error.c_str());
    Send('F', error.empty() ? "no program" : error);
    return;
  }
  Send('P', std::to_string(child.pid()));

  bool ending = false;
  bool killed = false;
  // Has a meaning only once `ending` is true.
  Clock::time_point kill_at;
  // Several causes may call this; only the first sends the signal and sets the kill time, so later
  // ones do not extend the grace time.
  auto end_program = [&] {
    if (ending) return;
    ending = true;
    child.Terminate();
    kill_at = Clock::now() + kGraceTime;
  };
  // Passes on one chunk and returns true, or closes the stream at its end or on an error and
  // returns false. A captured stdout is sent as 'O' and its end as 'C'; otherwise it is sent as
  // 'o' with no end frame.
  auto forward = [&](bool is_stdout) {
    std::string data;
    const int fd = is_stdout ? child.stdout_fd() : child.stderr_fd();
    if (ReadSome(fd, data) > 0) {
      Send(is_stdout ? (request.capture_stdout ? 'O' : 'o') : 'e', data);
      return true;
    }
    if (is_stdout) {
      child.CloseStdout();
      if (request.capture_stdout) Send('C', "");
    } else {
      child.CloseStderr();
    }
    return false;
  };

  int status = 0;
  bool reaped = false;
  // Up to five descriptors are watched, fewer as streams close; an index of -1 means that one is
  // not in this round.
  while (!(reaped = child.Reap(status))) {
    pollfd waiting[5];
    nfds_t count = 0;
    int socket_at = -1, out_at = -1, err_at = -1, stop_at = -1;
    // A dropped connection stays readable, so polling it further would make the loop spin.
    if (!peer_gone_) socket_at = static_cast<int>(count), waiting[count++] = {socket_, POLLIN, 0};
    if (child.stdout_fd() >= 0) {
      out_at = static_cast<int>(count), waiting[count++] = {child.stdout_fd(), POLLIN, 0};
    }
    if (child.stderr_fd() >= 0) {
      err_at = static_cast<int>(count), waiting[count++] = {child.stderr_fd(), POLLIN, 0};
    }
    // Needs no index: it only wakes the poll, and Reap at the top of the loop does the rest.
    if (child.exit_fd() >= 0) waiting[count++] = {child.exit_fd(), POLLIN, 0};
    // Left out once ending, because the stop byte stays in the pipe and would wake every poll.
    if (!ending)
      stop_at = static_cast<int>(count), waiting[count++] = {server_.stop_fd(), POLLIN, 0};
    // Without a process descriptor the exit is noticed by looking every few milliseconds.
    int timeout = child.exit_fd() >= 0 ? -1 : 20;
    if (ending && !killed) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - Clock::now()).count();
      // The cast cuts off fractions, so 1 ms is added: 4.6 ms left becomes 4, then 5, and the poll
      // does not wake just before the kill time.
      const int until_kill = static_cast<int>(left < 0 ? 0 : left + 1);
      timeout = timeout < 0 ? until_kill : std::min(timeout, until_kill);
    }
    // An interrupted poll leaves revents at zero, so the checks below do nothing and the loop
    // starts again.
    if (poll(waiting, count, timeout) < 0 && errno != EINTR) break;
    if (socket_at >= 0 && waiting[socket_at].revents != 0) {
      std::string data;
      if (ReadSome(socket_, data) <= 0) {
        peer_gone_ = true;
        end_program();
      } else {
        reader.Feed(data.data(), data.size());
        // Frames of other types are ignored while the program runs.
        while (reader.Next(frame)) {
          if (frame.type == BrokerFrameType::kTerminate) end_program();
        }
        if (reader.bad()) {
          peer_gone_ = true;
          end_program();
        }
      }
    }
    if (out_at >= 0 && waiting[out_at].revents != 0) forward(true);
    if (err_at >= 0 && waiting[err_at].revents != 0) forward(false);
    if (stop_at >= 0 && waiting[stop_at].revents != 0) end_program();
    if (ending && !killed && Clock::now() >= kill_at) {
      child.Kill();
      killed = true;
    }
  }
  // What the program wrote before it ended still goes out; a descendant that holds the pipes
  // open is not waited for.
  for (const bool is_stdout : {true, false}) {
    const int fd = is_stdout ? child.stdout_fd() : child.stderr_fd();
    if (fd < 0) continue;
    // With a descendant still holding the write end, a blocking read could wait forever; now it
    // fails when the pipe is empty, and forward closes the stream.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while (forward(is_stdout)) {
    }
    if (is_stdout && child.stdout_fd() >= 0) {
      child.CloseStdout();
      if (request.capture_stdout) Send('C', "");
    }
  }
  // The last frame, sent after all output. It carries the raw wait status, or -1 when the loop
  // broke off before the program was reaped.
  Send('X', std::to_string(reaped ? status : -1));
}

}  // namespace telvane::test
