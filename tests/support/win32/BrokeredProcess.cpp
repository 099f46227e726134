/*
 * Runs a Linux program from a Windows test by way of the process broker, over one TCP connection
 * per program. Start reads the broker's address, sends the request and launches a thread running
 * Receive, which turns incoming frames into output, pid_, status_ and exited_. Those last three
 * are shared under mutex_, and changed_ wakes the callers waiting on them. Terminate asks for the
 * program's end, then Close drops the connection and joins the thread.
 */
#include "tests/support/win32/BrokeredProcess.h"

#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/WideText.h"
#include "tests/support/BrokerAddress.h"
#include "tests/support/BrokerFrameReader.h"
#include "tests/support/BrokerProtocol.h"
#include "tests/support/HostPath.h"
#include "tests/support/win32/Winsock.h"

namespace telvane::test {

namespace {

constexpr const char* kBrokerVariable = "TELVANE_PROCESS_BROKER";
constexpr auto kStartTime = std::chrono::seconds(30);
// The broker escalates to SIGKILL after 10 s; this only guards against a broker that hangs.
constexpr auto kEndTime = std::chrono::seconds(60);

bool ReadAddress(BrokerAddress& address, std::string& error) {
  const char* file = std::getenv(kBrokerVariable);
  if (file == nullptr || *file == '\0') {
    error = std::string(kBrokerVariable) + " is not set (no process broker for Linux programs)";
    return false;
  }
  // The variable holds a Linux path, which has to be converted before this Windows program can
  // open it.
  std::ifstream in(HostPath::FromLinux(file), std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || !BrokerAddress::Parse(text.str(), address)) {
    error = std::string("no process broker address in ") + file;
    return false;
  }
  return true;
}

// The test's own TELVANE_* variables, for the program to see as it would on Linux.
std::vector<std::string> ProjectVariables() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  // The block is a run of null-terminated strings closed by an empty one, so each step skips the
  // text and its terminator.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::string text = WideToUtf8(entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || text.compare(0, 8, "TELVANE_") != 0) continue;
    const std::string name = text.substr(0, equals);
    // The broker's own variable is for reaching the broker from here and is not passed on to the
    // program.
    if (name == kBrokerVariable) continue;
    entries.push_back(name + "=" + HostPath::ToLinux(text.substr(equals + 1)));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

bool SendAll(SOCKET socket, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // One send may take only part of the data: if 60 of 100 bytes go out, the next round sends the
    // 40 from offset 60.
    const int put = send(socket, data.data() + sent, static_cast<int>(data.size() - sent), 0);
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

BrokeredProcess::~BrokeredProcess() {
  Terminate();
}

// Needs at least one entry in argv, since argv[0] is used in the messages. Returns true once the
// broker has reported a pid, even if the program has exited by then.
bool BrokeredProcess::Start(const std::vector<std::string>& argv, bool capture_stdout,
                            bool keep_stderr) {
  BrokerAddress address;
  std::string error;
  // Winsock has to be ready before the first socket call. If it is not, error is still empty,
  // which is how the message below tells the two failures apart.
  if (!ReadAddress(address, error) || !Winsock::Ready()) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(),
                 error.empty() ? "no sockets" : error.c_str());
    return false;
  }
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<u_short>(address.port));
  BrokerStartRequest request;
  request.token = address.token;
  request.capture_stdout = capture_stdout;
  request.keep_stderr = keep_stderr;
  request.environment = ProjectVariables();
  for (const std::string& arg : argv) {
    request.argv.push_back(HostPath::NeedsConversion(arg) ? HostPath::ToLinux(arg) : arg);
  }
  // The conditions run in order and stop at the first failure, so the request is sent only on a
  // connected socket.
  if (socket_ == INVALID_SOCKET ||
      inet_pton(AF_INET, address.host.c_str(), &target.sin_addr) != 1 ||
      connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 ||
      !SendAll(socket_, BrokerProtocol::EncodeFrame(BrokerFrameType::kStart,
                                                    BrokerProtocol::EncodeStart(request)))) {
    std::fprintf(stderr, "cannot start %s: the process broker at port %d does not answer\n",
                 argv[0].c_str(), address.port);
    Close();
    return false;
  }
  // Started only after the request is out; from here on this thread alone reads the socket.
  receiver_ = std::thread([this] { Receive(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // Waiting for exited_ as well ends the wait early when the connection closes without a pid,
  // instead of using up the 30 seconds.
  changed_.wait_for(lock, kStartTime, [this] { return pid_ > 0 || exited_; });
  if (pid_ > 0) return true;
  // Close joins the receiver, which takes mutex_ before it finishes, so holding the lock here
  // would deadlock.
  lock.unlock();
  std::fprintf(stderr, "cannot start %s through the process broker\n", argv[0].c_str());
  Close();
  return false;
}

void BrokeredProcess::Receive() {
  BrokerFrameReader reader;
  BrokerFrame frame;
  char chunk[65536];
  bool output_ended = false;
  for (;;) {
    const int got = recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    // TCP keeps no frame boundaries: a chunk can hold several frames or just part of one, so the
    // reader collects bytes and the inner loop takes out whatever is complete.
    reader.Feed(chunk, static_cast<std::size_t>(got));
    while (reader.Next(frame)) {
      switch (frame.type) {
        case BrokerFrameType::kStarted: {
          std::lock_guard<std::mutex> lock(mutex_);
          pid_ = std::atoi(frame.payload.c_str());
          break;
        }
        case BrokerFrameType::kFailed:
          // Only prints the reason. pid_ stays unset, so Start goes on waiting until the
          // connection ends or its time runs out.
          std::fprintf(stderr, "process broker: %s\n", frame.payload.c_str());
          break;
        case BrokerFrameType::kOutput:
          output().Append(frame.payload.data(), frame.payload.size());
          break;
        case BrokerFrameType::kOutputEnd:
          output_ended = true;
          output().Close();
          break;
        case BrokerFrameType::kForwardOutput:
          std::fwrite(frame.payload.data(), 1, frame.payload.size(), stdout);
          std::fflush(stdout);
          break;
        case BrokerFrameType::kForwardError:
          std::fwrite(frame.payload.data(), 1, frame.payload.size(), stderr);
          break;
        case BrokerFrameType::kExited: {
          std::lock_guard<std::mutex> lock(mutex_);
          // Set together with exited_ under one lock, so whoever sees exited_ also sees the
          // status. The loop goes on, handling later frames until the connection ends.
          status_ = std::atoi(frame.payload.c_str());
          exited_ = true;
          break;
        }
        default:
          break;
      }
      changed_.notify_all();
    }
    if (reader.bad()) break;
  }
  // Covers a connection that ended before kOutputEnd, so the output is closed on every way out of
  // the loop.
  if (!output_ended) output().Close();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exited_ = true;  // a connection that ended without a status: the program is gone too
  }
  changed_.notify_all();
}

bool BrokeredProcess::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pid_ > 0 && !exited_;
}

int BrokeredProcess::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Has no time limit and relies on Receive, the only place that sets exited_, so Start must have
  // launched the receiver first.
  changed_.wait(lock, [this] { return exited_; });
  return status_;
}

int BrokeredProcess::Terminate() {
  // After Close the socket is invalid, so a repeated call, such as the destructor's after an
  // explicit Terminate, just returns the stored status.
  if (socket_ == INVALID_SOCKET) return status_;
  bool exited = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exited = exited_;
  }
  if (!exited) {
    SendAll(socket_, BrokerProtocol::EncodeFrame(BrokerFrameType::kTerminate, ""));
    std::unique_lock<std::mutex> lock(mutex_);
    // The receiver is still running and sets exited_ when the broker reports the exit or drops the
    // connection. After 60 seconds Close cuts the connection regardless.
    changed_.wait_for(lock, kEndTime, [this] { return exited_; });
  }
  Close();
  // No lock is needed, because Close has joined the only thread that writes status_.
  return status_;
}

void BrokeredProcess::Close() {
  if (socket_ != INVALID_SOCKET) {
    // Closing also ends a receive still waiting; the broker ends the program when it sees that.
    shutdown(socket_, SD_BOTH);
    closesocket(socket_);
  }
  // The join needs the shutdown above, which ends a blocked recv. socket_ is reset only
  // afterwards, since Receive reads it without a lock.
  if (receiver_.joinable()) receiver_.join();
  socket_ = INVALID_SOCKET;
}

}  // namespace telvane::test
