/*
 * Mounts a tmpfs of the given size for the life of the object, so a test can fill a file system;
 * without root or when mounting fails, reason_ says why.
 */
#include "tests/support/SmallTmpfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace telvane::test {

SmallTmpfs::SmallTmpfs(const std::filesystem::path& mountPoint, std::size_t bytes)
    : path_(mountPoint) {
  if (::geteuid() != 0) {
    reason_ = "a full file system needs a tmpfs mount, which needs root";
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(path_, ec);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = "cannot mount a tmpfs: " + std::error_code(errno, std::generic_category()).message();
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // A lazy unmount works even while files are open, and must come before the folder is removed.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace telvane::test
