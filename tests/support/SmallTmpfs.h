// SmallTmpfs: a tmpfs of a few hundred KiB mounted on a fresh folder for one test, so that writes
// really meet a full disk (ENOSPC). Mounting needs root; when it cannot be done, ok() is false and
// skip_reason() says why (the test skips). Unmounted (detached) and removed when it goes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace telvane::test {

class SmallTmpfs {
 public:
  SmallTmpfs(const std::filesystem::path& mountPoint, std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool ok() const { return mounted_; }
  const std::string& skip_reason() const { return reason_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace telvane::test
