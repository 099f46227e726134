/*
 * Unlinks the old name before creating, so a link's target or another hard link to the old file
 * keeps its contents.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/CreateNewFile.h"

namespace telvane {

std::FILE* CreateNewFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
  // O_EXCL fails if the name has reappeared since the unlink.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    // The cleanup calls may overwrite the errno that fdopen set.
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());  // the empty file this call made
    errno = error;
  }
  return stream;
}

}  // namespace telvane
