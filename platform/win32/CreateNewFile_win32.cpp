// The entry in the way is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or a
// junction is never followed) and deleted through that handle, so nothing but the name at `path`
// is touched. The new file is made with CREATE_NEW, which fails when anything, a link included,
// took the name in between.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/CreateNewFile.h"
#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

bool SetErrno(DWORD error) {
  errno = ErrnoFromWin32(error);
  return false;
}

// Removes the entry at `path` unless it is a real folder; true when nothing is in the way after.
bool RemoveWhatIsInTheWay(const std::wstring& path) {
  HANDLE entry =
      CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || SetErrno(error);
  }
  bool ok = true;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic)) {
    ok = SetErrno(GetLastError());
  } else if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    errno = EISDIR;  // a folder is left alone
    ok = false;
  } else {
    // A read-only file cannot be deleted; the old file is going away, so its flag goes first.
    if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      FILE_BASIC_INFO writable{};
      writable.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(entry, FileBasicInfo, &writable, sizeof writable);
    }
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(entry, FileDispositionInfo, &dispose, sizeof dispose)) {
      ok = SetErrno(GetLastError());
    }
  }
  CloseHandle(entry);  // the entry goes when its last handle closes
  return ok;
}

}  // namespace

std::FILE* CreateNewFile(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  const std::wstring wide = WidePath(path);
  if (wide.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  if (!RemoveWhatIsInTheWay(wide)) return nullptr;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrno(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    const int error = errno != 0 ? errno : EMFILE;
    CloseHandle(file);
    DeleteFileW(wide.c_str());  // the empty file this call made
    errno = error;
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno != 0 ? errno : ENOMEM;
    _close(fd);  // closes the handle too
    DeleteFileW(wide.c_str());
    errno = error;
  }
  return stream;
}

}  // namespace telvane
