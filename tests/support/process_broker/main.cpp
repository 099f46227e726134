// telvane-process-broker: starts Linux programs for tests that run as Windows programs under
// Wine, where a Linux program can be started but not watched or ended. It listens on 127.0.0.1,
// serves only requests carrying the token from its address file (readable by its owner alone) and
// starts only programs on its allow list. It ends every program it started when it stops.
//
//   serve --address-file FILE --allow PATH... : runs in the foreground until SIGTERM or SIGINT
//   start --address-file FILE --allow PATH... [--log FILE] : the same in the background; returns
//         once it accepts requests (a broker left from an earlier run is stopped first)
//   stop --address-file FILE : stops the broker and waits until its programs have ended
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/BrokerProtocol.h"
#include "tests/support/process_broker/BrokerAddressFile.h"
#include "tests/support/process_broker/BrokerServer.h"
#include "tests/support/process_broker/ProgramAllowList.h"

using telvane::test::BrokerAddress;
using telvane::test::BrokerAddressFile;
using telvane::test::BrokerFrameType;
using telvane::test::BrokerProtocol;
using telvane::test::BrokerServer;
using telvane::test::ProgramAllowList;

namespace {

BrokerServer* g_server = nullptr;

void OnStopSignal(int) {
  if (g_server != nullptr) g_server->Stop();
}

int Usage() {
  std::fprintf(stderr,
               "usage: telvane-process-broker serve|start --address-file FILE --allow PATH...\n"
               "                              [--log FILE]\n"
               "       telvane-process-broker stop --address-file FILE\n");
  return 2;
}

bool NewToken(std::string& token) {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
  static const char kHex[] = "0123456789abcdef";
  token.clear();
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 15]);
  }
  return true;
}

// Asks the broker named in `file` to stop and waits (at most a minute) until it has. True when
// it did or none was there.
bool StopBroker(const std::string& file, bool quiet) {
  BrokerAddress address;
  if (!BrokerAddressFile::Read(file, address)) {
    if (!quiet)
      std::fprintf(stderr, "telvane-process-broker: no broker recorded in %s\n", file.c_str());
    return true;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(address.port));
  if (fd < 0 || inet_pton(AF_INET, address.host.c_str(), &target.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    if (fd >= 0) close(fd);
    if (!quiet)
      std::fprintf(stderr, "telvane-process-broker: none running at port %d\n", address.port);
    unlink(file.c_str());
    return true;
  }
  const std::string frame = BrokerProtocol::EncodeFrame(
      BrokerFrameType::kShutdown, BrokerProtocol::EncodeStrings({address.token}));
  bool stopped =
      send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  // The broker closes this connection once everything it started has ended.
  char chunk[256];
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, 60000);
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t got = ready > 0 ? read(fd, chunk, sizeof chunk) : -1;
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      stopped = false;  // a refusal
      continue;
    }
    if (got < 0) stopped = false;
    break;
  }
  close(fd);
  if (!stopped) std::fprintf(stderr, "telvane-process-broker: the broker did not stop\n");
  return stopped;
}

// Listens, records the address, reports readiness through `ready_fd` (when >= 0) and serves until
// stopped. Returns the exit code.
int Serve(const std::string& file, ProgramAllowList allowed, int ready_fd) {
  auto report = [ready_fd](const std::string& message) {
    if (ready_fd >= 0) {
      (void)!write(ready_fd, message.data(), message.size());
      close(ready_fd);
    }
    std::fprintf(stderr, "telvane-process-broker: %s\n", message.c_str());
  };
  BrokerAddress address{"127.0.0.1", 0, ""};
  if (!NewToken(address.token)) {
    report("no random token");
    return 1;
  }
  BrokerServer server(std::move(allowed), address.token);
  std::string error;
  if (!server.Listen(error)) {
    report(error);
    return 1;
  }
  address.port = server.port();
  if (!BrokerAddressFile::Write(file, address, error)) {
    report(error);
    return 1;
  }
  g_server = &server;
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::printf("listening 127.0.0.1:%d\n", address.port);
  std::fflush(stdout);
  report("ok");
  server.Run();
  g_server = nullptr;
  // Leave a newer broker's file alone.
  BrokerAddress recorded;
  if (BrokerAddressFile::Read(file, recorded) && recorded.port == address.port &&
      recorded.token == address.token) {
    unlink(file.c_str());
  }
  return 0;
}

int Start(const std::string& file, ProgramAllowList allowed, const std::string& log) {
  StopBroker(file, true);
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return 1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(ready[0]);
    setsid();
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (null_fd < 0 || log_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 ||
        dup2(log_fd, STDOUT_FILENO) < 0 || dup2(log_fd, STDERR_FILENO) < 0) {
      const std::string message = "cannot open " + log;
      (void)!write(ready[1], message.data(), message.size());
      _exit(1);
    }
    close(null_fd);
    close(log_fd);
    _exit(Serve(file, std::move(allowed), ready[1]));
  }
  close(ready[1]);
  std::string message;
  char chunk[256];
  for (;;) {
    const ssize_t got = read(ready[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    message.append(chunk, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  if (message != "ok") {
    std::fprintf(stderr, "telvane-process-broker: %s\n",
                 message.empty() ? "the broker ended at start" : message.c_str());
    return 1;
  }
  std::printf("telvane-process-broker: started (pid %d, address in %s)\n", static_cast<int>(pid),
              file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  std::string file;
  std::string log;
  ProgramAllowList allowed;
  bool any_allowed = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    std::string error;
    if (arg == "--address-file") {
      file = value;
    } else if (arg == "--log") {
      log = value;
    } else if (arg == "--allow") {
      // A program that is not installed cannot be started anyway; the others still can.
      if (allowed.Add(value, error)) {
        any_allowed = true;
      } else {
        std::fprintf(stderr, "telvane-process-broker: not allowed: %s\n", error.c_str());
      }
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  if (mode == "stop") return StopBroker(file, false) ? 0 : 1;
  if (!any_allowed) return Usage();
  if (mode == "serve") return Serve(file, std::move(allowed), -1);
  if (mode == "start") return Start(file, std::move(allowed), log.empty() ? file + ".log" : log);
  return Usage();
}
