// The temporary file gets a name no other writer uses (process id, a per-process counter and the
// tick count) and is made with CREATE_NEW; MoveFileEx with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH replaces the old file only once the new one is on disk.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/WholeFile.h"
#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

HANDLE CreateTemporary(const std::wstring& path, std::wstring& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[64];
    std::swprintf(suffix, 64, L".%lx.%x.%llx", GetCurrentProcessId(), counter.fetch_add(1),
                  static_cast<unsigned long long>(GetTickCount64()));
    temp = path + suffix;
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
  if (path.empty()) return false;
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return false;
  std::wstring temp;
  HANDLE file = CreateTemporary(wide, temp);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (ok && written < size) {
    const std::size_t left = size - written;
    const DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD done = 0;
    if (!WriteFile(file, bytes + written, piece, &done, nullptr) || done == 0) {
      ok = false;
      break;
    }
    written += done;
  }
  if (ok) ok = FlushFileBuffers(file) != 0;
  if (!CloseHandle(file)) ok = false;
  if (ok) {
    ok = MoveFileExW(temp.c_str(), wide.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace telvane
