/*
 * Replaces a file through a temporary one beside it, so that readers find either the old content
 * or the new, and a failed write leaves the old file alone.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ScrambledLiteral.h"
#include "platform/WholeFile.h"

namespace telvane {

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
  if (path.empty()) return false;
  // Same folder, hence normally the same file system, which rename needs.
  std::string temp = path + TV_TEXT(".XXXXXX").str();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (ok && written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; the result is an ordinary readable file.
  if (ok) ok = fchmod(fd, 0644) == 0;
  // The data must reach the disk before the rename makes it visible.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace telvane
