/*
 * Sends a large block straight to the file handle beneath a C stream, skipping the stream's
 * buffer, and reports 0 or an errno value.
 */
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>

#include "platform/BulkWrite.h"
#include "platform/win32/WidePath.h"

namespace telvane {

namespace {

// Large enough that the call's own cost vanishes; a slice always fits the call's 32-bit count.
constexpr std::size_t kSlice = std::size_t{8} << 20;

}  // namespace

int BulkWrite(std::FILE* out, const void* data, std::size_t size) {
  if (out == nullptr) return EBADF;
  errno = 0;
  // Bytes already buffered must go out first, or they would land after this block.
  if (std::fflush(out) != 0) return errno != 0 ? errno : EIO;
  const int fd = _fileno(out);
  if (fd < 0) return EBADF;
  const intptr_t raw = _get_osfhandle(fd);
  if (raw == -1) return EBADF;
  HANDLE file = reinterpret_cast<HANDLE>(raw);
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // 20 MiB goes out as 8, 8 and 4.
    const DWORD slice = static_cast<DWORD>(std::min(kSlice, size - done));
    DWORD written = 0;
    if (!WriteFile(file, bytes + done, slice, &written, nullptr)) {
      return ErrnoFromWin32(GetLastError());
    }
    // Without this, a write that succeeds with no progress would loop forever.
    if (written == 0) return EIO;
    done += written;
  }
  return 0;
}

}  // namespace telvane
