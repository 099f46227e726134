// CDownLoadToMemory: fetches one package file into a MemoryFile, either with one GET of the whole
// file or, when chunked and larger than 16 MiB, as 16 MiB byte ranges on parallel threads written
// straight into the file's buffer. Every transfer has up to three attempts one pause apart. A
// transfer that receives more than it asked for, a whole file answered with a status outside 2xx
// or a range not answered with 206 fails its attempt (the error text then names the status), so
// a passing server error is retried like a dropped connection. Package transfers have no
// whole-transfer limit; they fail when less than 1 byte per second arrived over the low-speed
// window (10 s) or the connection fails.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/CDHttp.h"
#include "net/ChunkData.h"
#include "net/DownloadItem.h"
#include "net/MemoryFile.h"

namespace telvane {

class CDownLoadToMemory : public CDHttp {
 public:
  static constexpr std::int64_t kChunkSize = 16 * 1024 * 1024;

  void set_chunked(bool on) { chunked = on; }

  // Copies path and md5 into `file`, then downloads. True when the transfers succeeded; the
  // caller still checks the size. On failure `file.data` is empty.
  bool download(const DownloadItem& item, MemoryFile& file);

  // Transfer tuning; the defaults (10 s, 1000 ms) are the product's values, tests shorten them.
  void set_low_speed_time(long seconds) { low_speed_time_ = seconds; }
  void set_retry_pause(std::chrono::milliseconds pause) { retry_pause_ = pause; }

 private:
  bool download_whole_file(const std::string& url, MemoryFile& file, std::int64_t size,
                           int attempts);
  bool download_chunk_threaded(const std::string& url, ChunkData& chunk, int attempts);
  bool download_chunked(const DownloadItem& item, MemoryFile& file);
  void set_package_transfer_limits();

  bool chunked = false;
  long low_speed_time_ = 10;
  std::chrono::milliseconds retry_pause_{1000};
};

}  // namespace telvane
