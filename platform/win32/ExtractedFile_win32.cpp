#include <windows.h>

#include <io.h>

#include <cerrno>

#include "platform/CreateNewFile.h"
#include "platform/ExtractedFile.h"
#include "platform/LinkSafeTree.h"
#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

int LastError(int fallback) {
  return errno != 0 ? errno : fallback;
}

// 100-nanosecond intervals since 1601-01-01 UTC.
FILETIME ToFileTime(const StoredTime& time) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
  const std::int64_t ticks =
      (time.seconds + kSecondsFrom1601To1970) * 10000000LL + time.nanoseconds / 100;
  const auto value = static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  out.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return out;
}

// Removes one entry found at `path` with the attributes it has; folders that are not reparse
// points are emptied first. A reparse point (symbolic link, junction) is removed as itself.
DWORD RemoveEntry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
      DWORD failure = ERROR_SUCCESS;
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        failure = RemoveEntry(path + L"\\" + name, found.dwFileAttributes);
      } while (failure == ERROR_SUCCESS && FindNextFileW(find, &found));
      FindClose(find);
      if (failure != ERROR_SUCCESS) return failure;
    }
  }
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  return removed ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

unsigned ExtractedFile::DefaultPermissions(bool folder) {
  // Not applied on Windows (see the header); the value is the usual one for completeness.
  return folder ? 0755u : 0644u;
}

int ExtractedFile::ClearWay(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return EINVAL;
  const DWORD attributes = GetFileAttributesW(wide.c_str());  // of a link itself, not its target
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Nothing there (a missing or non-folder parent included) is nothing to remove.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_DIRECTORY
               ? 0
               : ErrnoFromWin32(error);
  }
  const DWORD failure = RemoveEntry(wide, attributes);
  return failure == ERROR_SUCCESS ? 0 : ErrnoFromWin32(failure);
}

void ExtractedFile::RemoveCreated(const std::string& path) {
  DeleteFileW(WidePath(path).c_str());
}

int ExtractedFile::SeekTo(std::FILE* file, std::int64_t offset) {
  return _fseeki64(file, offset, SEEK_SET);
}

int ExtractedFile::Finish(std::int64_t length, const StoredTimes& times, unsigned permissions) {
  (void)permissions;  // see the header: no read-only flag is applied
  if (out_ == nullptr) return EBADF;
  int failure = 0;
  errno = 0;
  if (std::fflush(out_) != 0) failure = LastError(EIO);
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fileno(out_)));
  if (failure == 0 && file == INVALID_HANDLE_VALUE) failure = EBADF;
  if (failure == 0) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
      failure = ErrnoFromWin32(GetLastError());
    } else if (size.QuadPart < length) {
      LARGE_INTEGER end{};
      end.QuadPart = length;
      if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        failure = ErrnoFromWin32(GetLastError());
      }
    }
  }
  if (failure == 0) {
    FILETIME creation{}, access{}, modification{};
    if (times.creation.set) creation = ToFileTime(times.creation);
    if (times.access.set) access = ToFileTime(times.access);
    if (times.modification.set) modification = ToFileTime(times.modification);
    // A null time leaves that time as it is.
    SetFileTime(file, times.creation.set ? &creation : nullptr,
                times.access.set ? &access : nullptr,
                times.modification.set ? &modification : nullptr);
  }
  errno = 0;
  if (std::fclose(out_) != 0 && failure == 0) failure = LastError(EIO);
  out_ = nullptr;
  return failure;
}

}  // namespace telvane
