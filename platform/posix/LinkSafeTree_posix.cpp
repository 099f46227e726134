// Every call starts at the root's descriptor and opens one folder at a time with O_NOFOLLOW, so no
// component below the root is ever resolved through a link, even one planted during the call.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/LinkSafeTree.h"

namespace telvane {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Closes a descriptor it owns when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int Errno(int fallback = EIO) {
  return errno != 0 ? errno : fallback;
}

// Opens the folder `name` inside `dir`. With `make`, a missing folder is made and a link in its
// place is removed (the link itself) and replaced by a folder; without it, a link names nothing
// (ENOENT). Returns the descriptor or -errno.
int OpenFolder(int dir, const std::string& name, bool make, bool* made) {
  if (made != nullptr) *made = false;
  // Two rounds: a folder made (or removed) by someone racing this call between the looks gets a
  // second try; the second failure is then reported.
  for (int round = 0; round < 2; ++round) {
    const int fd = ::openat(dir, name.c_str(), kFolderFlags);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st {};
    const bool present = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (present && S_ISLNK(st.st_mode)) {
      if (!make) return -ENOENT;
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return -Errno();
    } else if (present) {
      if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
      // Made by another caller between the two looks: open it again.
      if (error == ENOENT) continue;
      return -error;
    } else if (errno != ENOENT || !make) {
      return -Errno(ENOENT);
    }
    if (::mkdirat(dir, name.c_str(), 0777) == 0) {
      if (made != nullptr) *made = true;
    } else if (errno != EEXIST) {
      return -Errno();
    }
  }
  return -ELOOP;
}

// Opens the folder that holds the last of `parts` (the root for a single part).
int OpenParent(int root, const std::vector<std::string>& parts, bool make) {
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return -Errno();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = OpenFolder(current.get(), parts[i], make, nullptr);
    if (next < 0) return next;
    current.Reset(next);
  }
  return current.Release();
}

// Removes `name` inside `dir` with everything below it, never following a link.
int RemoveTree(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? 0 : Errno();
  }
  if (!S_ISDIR(st.st_mode)) {
    return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : Errno();
  }
  const int fd = ::openat(dir, name.c_str(), kFolderFlags);
  if (fd < 0) return Errno();
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int error = Errno();
    ::close(fd);
    return error;
  }
  int failure = 0;
  while (failure == 0) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      failure = errno;
      break;
    }
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    failure = RemoveTree(::dirfd(listing), child);
  }
  ::closedir(listing);
  if (failure != 0) return failure;
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : Errno();
}

}  // namespace

struct LinkSafeTree::Handle {
  int fd = -1;
};

void LinkSafeTree::Open(Opening opening) {
  // The root is the caller's choice: made and opened as named, links above it followed once.
  std::error_code ec;
  if (opening == Opening::kMakeMissing) std::filesystem::create_directories(root_, ec);
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = Errno();
    return;
  }
  handle_ = new Handle;
  handle_->fd = fd;
}

LinkSafeTree::~LinkSafeTree() {
  if (handle_ != nullptr && handle_->fd >= 0) ::close(handle_->fd);
  delete handle_;
}

int LinkSafeTree::MakeFolders(const std::string& path, bool* made) const {
  if (made != nullptr) *made = false;
  if (handle_ == nullptr) return error_;
  std::vector<std::string> parts;
  if (int e = Split(path, parts); e != 0) return e;
  if (parts.empty()) return 0;
  Fd parent(OpenParent(handle_->fd, parts, true));
  if (parent.get() < 0) return -parent.Release();
  const int fd = OpenFolder(parent.get(), parts.back(), true, made);
  if (fd < 0) return -fd;
  ::close(fd);
  return 0;
}

int LinkSafeTree::SetFolderMode(const std::string& path, unsigned mode) const {
  if (handle_ == nullptr) return error_;
  std::vector<std::string> parts;
  if (int e = Split(path, parts); e != 0) return e;
  Fd folder;
  if (parts.empty()) {
    folder.Reset(::fcntl(handle_->fd, F_DUPFD_CLOEXEC, 0));
  } else {
    Fd parent(OpenParent(handle_->fd, parts, false));
    if (parent.get() < 0) return -parent.Release();
    folder.Reset(::openat(parent.get(), parts.back().c_str(), kFolderFlags));
  }
  if (folder.get() < 0) return Errno();
  return ::fchmod(folder.get(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : Errno();
}

std::FILE* LinkSafeTree::NewFile(const std::string& path) const {
  std::vector<std::string> parts;
  if (int e = SplitFile(path, parts); e != 0) {
    errno = e;
    return nullptr;
  }
  Fd parent(OpenParent(handle_->fd, parts, true));
  if (parent.get() < 0) {
    errno = -parent.Release();
    return nullptr;
  }
  const char* name = parts.back().c_str();
  struct stat st {};
  if (::fstatat(parent.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    if (::unlinkat(parent.get(), name, 0) != 0 && errno != ENOENT) return nullptr;
  }
  const int fd =
      ::openat(parent.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = Errno();
    ::close(fd);
    ::unlinkat(parent.get(), name, 0);  // the empty file this call made
    errno = error;
  }
  return stream;
}

std::FILE* LinkSafeTree::OpenRead(const std::string& path) const {
  std::vector<std::string> parts;
  if (int e = SplitFile(path, parts); e != 0) {
    errno = e;
    return nullptr;
  }
  Fd parent(OpenParent(handle_->fd, parts, false));
  if (parent.get() < 0) {
    errno = -parent.Release();
    return nullptr;
  }
  Fd file(::openat(parent.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return nullptr;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(file.get(), "rb");
  if (stream != nullptr) file.Release();
  return stream;
}

LinkSafeTree::Kind LinkSafeTree::KindOf(const std::string& path) const {
  if (handle_ == nullptr) return Kind::kMissing;
  std::vector<std::string> parts;
  if (Split(path, parts) != 0) return Kind::kMissing;
  if (parts.empty()) return Kind::kFolder;
  Fd parent(OpenParent(handle_->fd, parts, false));
  if (parent.get() < 0) return Kind::kMissing;
  struct stat st {};
  if (::fstatat(parent.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Kind::kMissing;
  }
  if (S_ISLNK(st.st_mode)) return Kind::kLink;
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  return Kind::kOther;
}

int LinkSafeTree::Rename(const std::string& from, const std::string& to) const {
  if (handle_ == nullptr) return error_;
  std::vector<std::string> source;
  std::vector<std::string> target;
  if (int e = Split(from, source); e != 0) return e;
  if (int e = Split(to, target); e != 0) return e;
  if (source.empty() || target.empty()) return EBUSY;  // never the root
  Fd sourceParent(OpenParent(handle_->fd, source, false));
  if (sourceParent.get() < 0) return -sourceParent.Release();
  Fd targetParent(OpenParent(handle_->fd, target, true));
  if (targetParent.get() < 0) return -targetParent.Release();
  struct stat st {};
  if (::fstatat(targetParent.get(), target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    return EISDIR;  // a folder is never replaced by a move
  }
  return ::renameat(sourceParent.get(), source.back().c_str(), targetParent.get(),
                    target.back().c_str()) == 0
             ? 0
             : Errno();
}

int LinkSafeTree::Remove(const std::string& path) const {
  if (handle_ == nullptr) return error_;
  std::vector<std::string> parts;
  if (int e = Split(path, parts); e != 0) return e;
  if (parts.empty()) return EBUSY;
  Fd parent(OpenParent(handle_->fd, parts, false));
  if (parent.get() < 0) return parent.get() == -ENOENT ? 0 : -parent.Release();
  const char* name = parts.back().c_str();
  if (::unlinkat(parent.get(), name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return Errno();
  return ::unlinkat(parent.get(), name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : Errno();
}

int LinkSafeTree::RemoveAll(const std::string& path) const {
  if (handle_ == nullptr) return error_;
  std::vector<std::string> parts;
  if (int e = Split(path, parts); e != 0) return e;
  if (parts.empty()) return EBUSY;
  Fd parent(OpenParent(handle_->fd, parts, false));
  if (parent.get() < 0) {
    return parent.get() == -ENOENT || parent.get() == -ENOTDIR ? 0 : -parent.Release();
  }
  return RemoveTree(parent.get(), parts.back());
}

}  // namespace telvane
