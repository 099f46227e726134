/*
 * Converts narrow paths to wide text and folds Windows error codes into errno values. WidePath
 * runs Convert as strict UTF-8 first and, when that reports failure through ok, once more in the
 * ANSI code page. ErrnoFromWin32 is a separate lookup that keeps no state.
 */
#include <windows.h>

#include <cerrno>

#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

std::wstring Convert(const std::string& text, UINT codePage, DWORD flags, bool& ok) {
  ok = true;
  // MultiByteToWideChar fails on a zero length, so without this an empty path would count as
  // invalid UTF-8.
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) {
    ok = false;
    return std::wstring();
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return wide;
}

}  // namespace

std::wstring WidePath(const std::string& path) {
  bool ok = false;
  // MB_ERR_INVALID_CHARS makes a bad sequence fail instead of being replaced, which is what
  // triggers the fallback: the lone byte 0xE9 is not UTF-8 and is read as ANSI.
  std::wstring wide = Convert(path, CP_UTF8, MB_ERR_INVALID_CHARS, ok);
  if (ok) return wide;
  return Convert(path, CP_ACP, 0, ok);
}

int ErrnoFromWin32(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

}  // namespace telvane
