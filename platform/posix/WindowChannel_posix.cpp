// Unix-socket transport of WindowChannel. Each class name maps to a folder of its own in the user's
// private runtime folder, named by the MD5 of the class name, holding the socket. The folder has
// mode 0700, so only this user reaches the socket whatever the process umask (which is never
// touched: other threads may be creating files). A frame carries the request kind, wParam, the
// data identifier and the payload; the answer is one 64-bit number. The server checks each peer's
// user id, gives a peer a short time for each read, and drops it at once when the channel closes,
// so a silent peer never holds up closing the window. A caller's time limit bounds the whole call:
// connecting (a hung owner's queue may be full), sending and waiting for the answer.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/Md5.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"
#include "platform/WindowChannel.h"

namespace telvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMagic = 0x43575654;  // "TVWC"
// Whole limit of a ping (Exists) and of the server's wait for one request.
constexpr int kPeerTimeoutMs = 5000;
// The server's wait for each further piece of a request; a local peer writes its frame at once.
constexpr int kPeerReadMs = 1000;
// Pause before connecting again while the owner's queue of waiting callers is full.
constexpr auto kBusyRetry = std::chrono::milliseconds(10);

#pragma pack(push, 1)
struct FrameHeader {
  std::uint32_t magic;
  std::uint32_t kind;
  std::int64_t wParam;
  std::uint64_t dataId;
  std::uint32_t size;
};
struct Answer {
  std::uint32_t magic;
  std::int64_t value;
};
#pragma pack(pop)

// The end of a time limit; none for no limit.
using Deadline = std::optional<Clock::time_point>;

Deadline DeadlineIn(int timeoutMs) {
  if (timeoutMs < 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Milliseconds left until the deadline for poll: -1 without one, 0 once it has passed.
int MsLeft(const Deadline& deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

std::string ChannelFolder(const std::string& className) {
  const std::string runtime = GetRuntimeFolder();
  if (runtime.empty()) return std::string();
  return runtime + TV_TEXT("/telvane-wnd-").str() + Md5::Of(className);
}

std::string SocketPath(const std::string& folder) {
  return folder.empty() ? std::string() : folder + TV_TEXT("/sock").str();
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Waits until fd is ready for the events. With a stop descriptor, returns false as soon as that
// one is readable. timeoutMs < 0 waits without limit.
bool WaitFd(int fd, short events, int timeoutMs, int stopFd = -1) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  const nfds_t count = stopFd >= 0 ? 2 : 1;
  for (;;) {
    const int rc = poll(fds, count, timeoutMs);
    if (rc > 0) return count == 1 || fds[1].revents == 0;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Reads exactly size bytes before the deadline, waiting at most pieceMs (< 0: no limit) for each
// piece and giving up when stopFd becomes readable.
bool ReadAll(int fd, void* buffer, size_t size, const Deadline& deadline, int pieceMs = -1,
             int stopFd = -1) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    int wait = MsLeft(deadline);
    if (deadline && wait == 0) return false;
    if (pieceMs >= 0 && (wait < 0 || pieceMs < wait)) wait = pieceMs;
    if (!WaitFd(fd, POLLIN, wait, stopFd)) return false;
    const ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes all bytes before the deadline; a peer that stops reading cannot hold the writer longer.
bool WriteAll(int fd, const void* buffer, size_t size, const Deadline& deadline) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const int wait = MsLeft(deadline);
    if (deadline && wait == 0) return false;
    if (!WaitFd(fd, POLLOUT, wait)) return false;
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

// Connects to the socket of the class before the deadline; -1 when nobody of this user serves
// it. `busy` tells that a listener is there but its queue stayed full (its owner does not
// accept).
int Connect(const std::string& path, const Deadline& deadline, bool* busy = nullptr) {
  if (busy != nullptr) *busy = false;
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return -1;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      if (PeerIsSameUser(fd)) return fd;
      close(fd);
      return -1;
    }
    const int error = errno;
    close(fd);
    if (error == EINTR) continue;
    if (error != EAGAIN) return -1;
    if (busy != nullptr) *busy = true;
    if (deadline && MsLeft(deadline) == 0) return -1;
    std::this_thread::sleep_for(kBusyRetry);
  }
}

// Makes the class's folder (or takes over the one a process that ended left behind): a real
// directory of this user, closed to everyone else.
bool PrepareFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  return (st.st_mode & 0777) == 0700 || chmod(folder.c_str(), 0700) == 0;
}

class PosixWindowChannel : public WindowChannel {
 public:
  PosixWindowChannel(int listenFd, int wakeRead, int wakeWrite, std::string folder,
                     std::string path, ino_t inode, Handler handler)
      : listenFd_(listenFd),
        wakeRead_(wakeRead),
        wakeWrite_(wakeWrite),
        folder_(std::move(folder)),
        path_(std::move(path)),
        inode_(inode),
        handler_(std::move(handler)) {
    thread_ = std::thread([this] { Serve(); });
  }

  ~PosixWindowChannel() override {
    // No new peers first: the name goes (only if it is still ours - a later window may have
    // replaced it) and callers still queued are refused.
    stop_ = true;
    struct stat st;
    if (stat(path_.c_str(), &st) == 0 && st.st_ino == inode_) {
      unlink(path_.c_str());
      rmdir(folder_.c_str());
    }
    shutdown(listenFd_, SHUT_RDWR);
    // Then the serving thread: the wake byte ends its wait for a peer or a peer's bytes.
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakeWrite_, &byte, 1);
    thread_.join();
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
  }

 private:
  void Serve() {
    try {
      while (!stop_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (stop_ || (fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        Handle(fd);
        close(fd);
      }
    } catch (...) {
    }
  }

  void Handle(int fd) {
    if (!PeerIsSameUser(fd)) return;
    const Deadline deadline = DeadlineIn(kPeerTimeoutMs);
    FrameHeader header{};
    if (!ReadAll(fd, &header, sizeof(header), deadline, kPeerReadMs, wakeRead_)) return;
    if (header.magic != kMagic || header.size > kMaxData) return;
    if (header.kind < 1 || header.kind > 3) return;
    Request request;
    request.kind = static_cast<Kind>(header.kind);
    request.wParam = header.wParam;
    request.dataId = header.dataId;
    request.data.resize(header.size);
    if (header.size > 0 &&
        !ReadAll(fd, request.data.data(), header.size, deadline, kPeerReadMs, wakeRead_)) {
      return;
    }
    Answer answer{kMagic, 0};
    answer.value = request.kind == Kind::kPing ? 1 : handler_(request);
    // The answer fits the fresh socket's buffer; a peer that is gone simply misses it.
    [[maybe_unused]] const ssize_t sent =
        send(fd, &answer, sizeof(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  int listenFd_;
  int wakeRead_;
  int wakeWrite_;
  std::string folder_;
  std::string path_;
  ino_t inode_;
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<WindowChannel> WindowChannel::Open(const std::string& className, Handler handler) {
  const std::string folder = ChannelFolder(className);
  const std::string path = SocketPath(folder);
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return nullptr;

  // A live owner keeps its channel, even one too busy to accept; a socket file left by a process
  // that ended is replaced.
  bool busy = false;
  const int probe = Connect(path, DeadlineIn(0), &busy);
  if (probe >= 0 || busy) {
    if (probe >= 0) close(probe);
    return nullptr;
  }

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // A closing owner may remove the folder between our making it and binding in it: one more try.
  int bound = -1;
  for (int attempt = 0; attempt < 2 && bound != 0; ++attempt) {
    if (!PrepareFolder(folder)) break;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) break;
      unlink(path.c_str());
    }
    bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (bound != 0 && errno != ENOENT) break;
  }
  if (bound != 0) {
    close(fd);
    return nullptr;
  }
  struct stat st;
  int wake[2];
  // The socket's own mode follows the umask; the owner needs read and write to connect.
  if (chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0 || stat(path.c_str(), &st) != 0 ||
      pipe2(wake, O_CLOEXEC) != 0) {
    close(fd);
    unlink(path.c_str());
    rmdir(folder.c_str());
    return nullptr;
  }
  return std::make_unique<PosixWindowChannel>(fd, wake[0], wake[1], folder, path, st.st_ino,
                                              std::move(handler));
}

bool WindowChannel::FromWindowMessage(std::uint32_t /*message*/, std::uintptr_t /*wParam*/,
                                      std::intptr_t /*lParam*/, Request& /*request*/) {
  return false;  // classes are served on sockets here, never by windows
}

bool WindowChannel::Exists(const std::string& className) {
  std::int64_t answer = 0;
  return Call(className, Request{}, answer, kPeerTimeoutMs) && answer == 1;
}

bool WindowChannel::Call(const std::string& className, const Request& request, std::int64_t& answer,
                         int timeoutMs) {
  if (request.data.size() > kMaxData) return false;
  const Deadline deadline = DeadlineIn(timeoutMs);
  const int fd = Connect(SocketPath(ChannelFolder(className)), deadline);
  if (fd < 0) return false;
  FrameHeader header{kMagic, static_cast<std::uint32_t>(request.kind), request.wParam,
                     request.dataId, static_cast<std::uint32_t>(request.data.size())};
  Answer reply{};
  const bool ok = WriteAll(fd, &header, sizeof(header), deadline) &&
                  WriteAll(fd, request.data.data(), request.data.size(), deadline) &&
                  ReadAll(fd, &reply, sizeof(reply), deadline) && reply.magic == kMagic;
  close(fd);
  if (ok) answer = reply.value;
  return ok;
}

}  // namespace telvane
