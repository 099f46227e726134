// Unix-socket transport of WindowChannel. Each class name maps to a socket file in the user's
// private runtime folder, named by the MD5 of the class name. A frame carries the request kind,
// wParam, the data identifier and the payload; the answer is one 64-bit number. The server checks
// each peer's user id and never waits long on a silent peer.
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
#include <thread>

#include "Md5.h"
#include "ScrambledLiteral.h"
#include "SystemPaths.h"
#include "WindowChannel.h"

namespace telvane {
namespace {

constexpr std::uint32_t kMagic = 0x43575654;  // "TVWC"
constexpr int kPeerTimeoutMs = 5000;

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

std::string SocketPath(const std::string& className) {
  const std::string folder = GetRuntimeFolder();
  if (folder.empty()) return std::string();
  return folder + TV_TEXT("/telvane-wnd-").str() + Md5::Of(className) + TV_TEXT(".sock").str();
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

int ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

// Waits until fd is ready for the events; timeoutMs < 0 waits without limit.
bool WaitFd(int fd, short events, int timeoutMs) {
  pollfd pfd{fd, events, 0};
  for (;;) {
    const int rc = poll(&pfd, 1, timeoutMs);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool ReadAll(int fd, void* buffer, size_t size, int timeoutMs) {
  auto* p = static_cast<char*>(buffer);
  const auto start = std::chrono::steady_clock::now();
  while (size > 0) {
    const int left = timeoutMs < 0 ? -1 : timeoutMs - ElapsedMs(start);
    if (timeoutMs >= 0 && left <= 0) return false;
    if (!WaitFd(fd, POLLIN, left)) return false;
    const ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* buffer, size_t size) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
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

// Connects to the socket of the class; -1 when nobody of this user serves it.
int Connect(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || !PeerIsSameUser(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

class PosixWindowChannel : public WindowChannel {
 public:
  PosixWindowChannel(int listenFd, int wakeRead, int wakeWrite, std::string path, Handler handler)
      : listenFd_(listenFd),
        wakeRead_(wakeRead),
        wakeWrite_(wakeWrite),
        path_(std::move(path)),
        handler_(std::move(handler)) {
    thread_ = std::thread([this] { Serve(); });
  }

  ~PosixWindowChannel() override {
    stop_ = true;
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakeWrite_, &byte, 1);
    thread_.join();
    // Remove the socket file only if it is still ours (a later window may have replaced it).
    struct stat st;
    if (stat(path_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(path_.c_str());
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
  }

  void SetInode(ino_t inode) { inode_ = inode; }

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
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Handle(fd);
        close(fd);
      }
    } catch (...) {
    }
  }

  void Handle(int fd) {
    if (!PeerIsSameUser(fd)) return;
    FrameHeader header{};
    if (!ReadAll(fd, &header, sizeof(header), kPeerTimeoutMs)) return;
    if (header.magic != kMagic || header.size > kMaxData) return;
    if (header.kind < 1 || header.kind > 3) return;
    Request request;
    request.kind = static_cast<Kind>(header.kind);
    request.wParam = header.wParam;
    request.dataId = header.dataId;
    request.data.resize(header.size);
    if (header.size > 0 && !ReadAll(fd, request.data.data(), header.size, kPeerTimeoutMs)) return;
    Answer answer{kMagic, 0};
    answer.value = request.kind == Kind::kPing ? 1 : handler_(request);
    WriteAll(fd, &answer, sizeof(answer));
  }

  int listenFd_;
  int wakeRead_;
  int wakeWrite_;
  std::string path_;
  Handler handler_;
  ino_t inode_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<WindowChannel> WindowChannel::Open(const std::string& className, Handler handler) {
  const std::string path = SocketPath(className);
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return nullptr;

  // A live owner keeps its channel; a socket file left by a process that ended is replaced.
  const int probe = Connect(path);
  if (probe >= 0) {
    close(probe);
    return nullptr;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) return nullptr;
    unlink(path.c_str());
  }

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  const mode_t oldMask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  umask(oldMask);
  if (bound != 0 || listen(fd, 8) != 0) {
    close(fd);
    return nullptr;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    close(fd);
    unlink(path.c_str());
    return nullptr;
  }
  auto channel =
      std::make_unique<PosixWindowChannel>(fd, wake[0], wake[1], path, std::move(handler));
  if (stat(path.c_str(), &st) == 0) channel->SetInode(st.st_ino);
  return channel;
}

bool WindowChannel::Exists(const std::string& className) {
  std::int64_t answer = 0;
  return Call(className, Request{}, answer, kPeerTimeoutMs) && answer == 1;
}

bool WindowChannel::Call(const std::string& className, const Request& request, std::int64_t& answer,
                         int timeoutMs) {
  if (request.data.size() > kMaxData) return false;
  const int fd = Connect(SocketPath(className));
  if (fd < 0) return false;
  FrameHeader header{kMagic, static_cast<std::uint32_t>(request.kind), request.wParam,
                     request.dataId, static_cast<std::uint32_t>(request.data.size())};
  Answer reply{};
  const bool ok = WriteAll(fd, &header, sizeof(header)) &&
                  WriteAll(fd, request.data.data(), request.data.size()) &&
                  ReadAll(fd, &reply, sizeof(reply), timeoutMs) && reply.magic == kMagic;
  close(fd);
  if (ok) answer = reply.value;
  return ok;
}

}  // namespace telvane
