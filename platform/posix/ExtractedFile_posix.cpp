/*
 * Handles the file system steps around an extracted file: clearing its path, choosing default
 * permissions, seeking, and completing or removing the output. Finish is the last step for `out_`:
 * it closes the stream and clears the pointer, so a second call returns EBADF. ClearWay and Finish
 * return 0 or an errno value.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/CreateNewFile.h"
#include "platform/ExtractedFile.h"
#include "platform/LinkSafeTree.h"

namespace telvane {

namespace {

// The fallback keeps a failure from being returned as 0, which would read as success.
int LastError(int fallback) {
  return errno != 0 ? errno : fallback;
}

// The process umask as it is now. The kernel reports it in /proc/self/status; where it does not,
// it is read by setting and restoring it.
mode_t ProcessUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      // The value is octal, and the blank in the format also matches the tab after the colon.
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(value & 0777);
  }
  const mode_t old = ::umask(022);
  ::umask(old);
  return old;
}

}  // namespace

unsigned ExtractedFile::DefaultPermissions(bool folder) {
  // Write access for others is removed whatever the umask: with umask 0 a file gets 0664, with 022
  // a folder gets 0755.
  const unsigned full = folder ? 0777u : 0666u;
  return full & ~static_cast<unsigned>(ProcessUmask()) & ~static_cast<unsigned>(S_IWOTH);
}

int ExtractedFile::ClearWay(const std::string& path) {
  std::error_code ec;
  // Nothing there (a missing or non-folder parent included) is nothing to remove.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return 0;
  // A link is removed itself, not its target; symlink_status above likewise counts a dangling link
  // as present.
  std::filesystem::remove_all(path, ec);
  return ec ? (ec.value() != 0 ? ec.value() : EIO) : 0;
}

void ExtractedFile::RemoveCreated(const std::string& path) {
  unlink(path.c_str());
}

int ExtractedFile::SeekTo(std::FILE* file, std::int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
}

int ExtractedFile::Finish(std::int64_t length, const StoredTimes& times, unsigned permissions) {
  if (out_ == nullptr) return EBADF;
  int failure = 0;
  const int fd = fileno(out_);
  errno = 0;
  // Buffered bytes must reach the kernel first: fstat would otherwise see too small a size, and a
  // later write would renew the modification time set below.
  if (std::fflush(out_) != 0) failure = LastError(EIO);
  struct stat written {};
  // The file is only ever lengthened: with 4096 bytes written and a length of 10000, ftruncate
  // adds zeros up to 10000.
  if (failure == 0 &&
      (fstat(fd, &written) != 0 || (written.st_size < length && ftruncate(fd, length) != 0))) {
    failure = LastError(EIO);
  }
  if (failure == 0) {
    if (times.access.set || times.modification.set) {
      // UTIME_OMIT leaves a stamp as it is, so either time can be set without the other.
      timespec stamps[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
      if (times.access.set) stamps[0] = {times.access.seconds, times.access.nanoseconds};
      if (times.modification.set) {
        stamps[1] = {times.modification.seconds, times.modification.nanoseconds};
      }
      futimens(fd, stamps);
    }
    fchmod(fd, static_cast<mode_t>(permissions & 0777));
  }
  errno = 0;
  // The stream is closed even after a failure, and the earlier failure is the one returned.
  if (std::fclose(out_) != 0 && failure == 0) failure = LastError(EIO);
  out_ = nullptr;
  return failure;
}

}  // namespace telvane
