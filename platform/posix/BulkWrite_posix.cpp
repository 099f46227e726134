#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/BulkWrite.h"

namespace telvane {

namespace {

// Large enough that the system call's own cost vanishes, small enough to stay far from the
// largest count one write accepts.
constexpr std::size_t kSlice = std::size_t{8} << 20;

}  // namespace

int BulkWrite(std::FILE* out, const void* data, std::size_t size) {
  if (out == nullptr) return EBADF;
  errno = 0;
  if (std::fflush(out) != 0) return errno != 0 ? errno : EIO;
  const int fd = ::fileno(out);
  if (fd < 0) return EBADF;
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t slice = std::min(kSlice, size - done);
    const ssize_t n = ::write(fd, bytes + done, slice);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace telvane
