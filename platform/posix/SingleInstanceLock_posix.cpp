#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/NativePath.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SingleInstanceLock.h"
#include "platform/SystemPaths.h"

namespace telvane {

namespace {

std::string LockFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    out += safe ? c : '_';
  }
  if (out.empty() || out[0] == '.') out.insert(0, 1, '_');
  return out + TV_TEXT(".lock").str();
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& name) {
  const std::string folder = GetRuntimeFolder();
  if (folder.empty()) return;
  path_ = folder + NativePath::Separator() + LockFileName(name);
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    path_.clear();
    return;
  }
  int rc;
  do {
    rc = flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    held_ = true;
    return;
  }
  if (errno == EWOULDBLOCK) alreadyExists_ = true;
  close(fd_);
  fd_ = -1;
}

SingleInstanceLock::~SingleInstanceLock() {
  // Closing the descriptor releases the lock. The file stays: removing it could let a third
  // process lock a new file while a second still waits on the old one.
  if (fd_ >= 0) close(fd_);
}

}  // namespace telvane
