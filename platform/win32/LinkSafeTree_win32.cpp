// Every component below the root is looked at as itself (GetFileAttributesW reports a reparse
// point, not what it points at) before the next one is used: a reparse point where a folder is
// needed is removed and replaced by a real folder, or the path names nothing. The last component
// is created with CREATE_NEW and opened with FILE_FLAG_OPEN_REPARSE_POINT, so it is never followed
// either.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/CreateNewFile.h"
#include "platform/ExtractedFile.h"
#include "platform/LinkSafeTree.h"
#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

bool IsLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int LastErrno() {
  return ErrnoFromWin32(GetLastError());
}

// Removes the link at `path` as itself: a folder link with RemoveDirectoryW, a file link with
// DeleteFileW; neither touches the target.
int RemoveLink(const std::wstring& path, DWORD attributes) {
  const BOOL removed =
      IsFolder(attributes) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  return removed ? 0 : LastErrno();
}

// Makes sure `path` is a real folder: with `make`, a missing one is made and a link in its place
// replaced by one; without it, a link or nothing gives ENOENT.
int StepInto(const std::wstring& path, bool make, bool* made) {
  if (made != nullptr) *made = false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !IsLink(attributes)) {
    return IsFolder(attributes) ? 0 : ENOTDIR;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return ErrnoFromWin32(error);
    }
  }
  if (!make) return ENOENT;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (int e = RemoveLink(path, attributes); e != 0) return e;
  }
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return ErrnoFromWin32(error);
    const DWORD now = GetFileAttributesW(path.c_str());
    return now != INVALID_FILE_ATTRIBUTES && IsFolder(now) && !IsLink(now) ? 0 : ELOOP;
  }
  if (made != nullptr) *made = true;
  return 0;
}

}  // namespace

struct LinkSafeTree::Handle {
  std::wstring root;
};

void LinkSafeTree::Open(Opening opening) {
  // The root is the caller's choice: made and used as named.
  std::wstring wide = WidePath(root_);
  if (wide.empty()) {
    error_ = EINVAL;
    return;
  }
  if (wide.back() == L'\\' || wide.back() == L'/') wide.pop_back();  // a drive's root
  if (opening == Opening::kMakeMissing) {
    for (std::size_t pos = wide.find_first_of(L"\\/", 3); pos != std::wstring::npos;
         pos = wide.find_first_of(L"\\/", pos + 1)) {
      CreateDirectoryW(wide.substr(0, pos).c_str(), nullptr);
    }
    CreateDirectoryW(wide.c_str(), nullptr);
  }
  const DWORD attributes = GetFileAttributesW((wide + L"\\").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !IsFolder(attributes)) {
    error_ = attributes == INVALID_FILE_ATTRIBUTES ? LastErrno() : ENOTDIR;
    return;
  }
  handle_ = new Handle;
  handle_->root = wide;
}

LinkSafeTree::~LinkSafeTree() {
  delete handle_;
}

namespace {

// The wide path of `parts` below `root`, the folders above the last part walked (and, with
// `make`, made) link-free. Returns 0 or an errno value.
int WalkParent(const std::wstring& root, const std::vector<std::string>& parts, bool make,
               std::wstring& full) {
  full = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    full += L'\\';
    full += WidePath(parts[i]);
    if (i + 1 < parts.size()) {
      if (int e = StepInto(full, make, nullptr); e != 0) return e;
    }
  }
  return 0;
}

}  // namespace

int LinkSafeTree::MakeFolders(const std::string& path, bool* made) const {
  if (made != nullptr) *made = false;
  if (handle_ == nullptr) return error_;
  std::vector<std::string> parts;
  if (int e = Split(path, parts); e != 0) return e;
  if (parts.empty()) return 0;
  std::wstring full;
  if (int e = WalkParent(handle_->root, parts, true, full); e != 0) return e;
  return StepInto(full, true, made);
}

int LinkSafeTree::SetFolderMode(const std::string& path, unsigned mode) const {
  (void)path;
  (void)mode;  // Windows folders carry no permission bits
  return handle_ ? 0 : error_;
}

std::FILE* LinkSafeTree::NewFile(const std::string& path) const {
  std::vector<std::string> parts;
  if (int e = SplitFile(path, parts); e != 0) {
    errno = e;
    return nullptr;
  }
  std::wstring full;
  if (int e = WalkParent(handle_->root, parts, true, full); e != 0) {
    errno = e;
    return nullptr;
  }
  // CreateNewFile removes a link at the name as itself and creates the file with CREATE_NEW.
  return CreateNewFile(path);
}

std::FILE* LinkSafeTree::OpenRead(const std::string& path) const {
  std::vector<std::string> parts;
  if (int e = SplitFile(path, parts); e != 0) {
    errno = e;
    return nullptr;
  }
  std::wstring full;
  if (int e = WalkParent(handle_->root, parts, false, full); e != 0) {
    errno = e;
    return nullptr;
  }
  HANDLE file = CreateFileW(full.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = LastErrno();
    return nullptr;
  }
  FILE_BASIC_INFO basic{};
  int failure = 0;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    failure = LastErrno();
  } else if (IsLink(basic.FileAttributes)) {
    failure = ELOOP;
  } else if (IsFolder(basic.FileAttributes)) {
    failure = EISDIR;
  }
  if (failure != 0) {
    CloseHandle(file);
    errno = failure;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) _close(fd);
  return stream;
}

LinkSafeTree::Kind LinkSafeTree::KindOf(const std::string& path) const {
  if (handle_ == nullptr) return Kind::kMissing;
  std::vector<std::string> parts;
  if (Split(path, parts) != 0) return Kind::kMissing;
  if (parts.empty()) return Kind::kFolder;
  std::wstring full;
  if (WalkParent(handle_->root, parts, false, full) != 0) return Kind::kMissing;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
  if (IsLink(attributes)) return Kind::kLink;
  return IsFolder(attributes) ? Kind::kFolder : Kind::kFile;
}

int LinkSafeTree::Rename(const std::string& from, const std::string& to) const {
  if (handle_ == nullptr) return error_;
  std::vector<std::string> source;
  std::vector<std::string> target;
  if (int e = Split(from, source); e != 0) return e;
  if (int e = Split(to, target); e != 0) return e;
  if (source.empty() || target.empty()) return EBUSY;  // never the root
  std::wstring sourcePath;
  std::wstring targetPath;
  if (int e = WalkParent(handle_->root, source, false, sourcePath); e != 0) return e;
  if (int e = WalkParent(handle_->root, target, true, targetPath); e != 0) return e;
  const DWORD attributes = GetFileAttributesW(targetPath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (IsLink(attributes)) {
      if (int e = RemoveLink(targetPath, attributes); e != 0) return e;
    } else if (IsFolder(attributes)) {
      return EISDIR;  // a folder is never replaced by a move
    } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetFileAttributesW(targetPath.c_str(),
                         attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
  }
  return MoveFileExW(sourcePath.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING)
             ? 0
             : LastErrno();
}

int LinkSafeTree::Remove(const std::string& path) const {
  if (handle_ == nullptr) return error_;
  std::vector<std::string> parts;
  if (int e = Split(path, parts); e != 0) return e;
  if (parts.empty()) return EBUSY;
  std::wstring full;
  if (int e = WalkParent(handle_->root, parts, false, full); e != 0) return e == ENOENT ? 0 : e;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? 0
               : ErrnoFromWin32(error);
  }
  if (IsLink(attributes)) return RemoveLink(full, attributes);
  if (IsFolder(attributes)) return RemoveDirectoryW(full.c_str()) ? 0 : LastErrno();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(full.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return DeleteFileW(full.c_str()) ? 0 : LastErrno();
}

int LinkSafeTree::RemoveAll(const std::string& path) const {
  if (handle_ == nullptr) return error_;
  std::vector<std::string> parts;
  if (int e = Split(path, parts); e != 0) return e;
  if (parts.empty()) return EBUSY;
  std::wstring full;
  if (int e = WalkParent(handle_->root, parts, false, full); e != 0) {
    return e == ENOENT || e == ENOTDIR ? 0 : e;
  }
  // ClearWay removes a reparse point as itself and empties real folders before removing them.
  return ExtractedFile::ClearWay(path);
}

}  // namespace telvane
