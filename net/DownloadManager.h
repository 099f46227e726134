// DownloadManager: downloads the package list into memory, one thread per file with at most
// `thread_limit` running at once (negative: no limit; 0 counts as 1), checks each file's size,
// counts the bytes of completed files for the progress display, and later writes the good files
// to their paths (never through a link; nothing cut off is left). download_all returns only after
// every thread it started has ended; download_more is a further batch that keeps the byte count.
//
// Optional hooks (none by default) see each file by its index: `before` on its download thread
// before the transfer starts (it may wait, for example for memory), `after` once the file's `ok`
// and data are final. Hooks must not throw; what escapes one is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "net/DownloadItem.h"
#include "net/MemoryFile.h"

namespace telvane {

class DownloadManager {
 public:
  void set_chunked(bool on) { chunked = on; }
  void set_thread_limit(int limit) { thread_limit = limit; }

  void download_all(const std::vector<DownloadItem>& items, std::vector<MemoryFile>& files);
  // download_all without restarting the count of downloaded bytes: a further batch of the same
  // installation adds to what the earlier ones counted.
  void download_more(const std::vector<DownloadItem>& items, std::vector<MemoryFile>& files);
  // Writes every file whose ok is set to its path; returns how many were written whole. The path is
  // replaced without following a link there; a file that could not be written whole is removed.
  int write_all(std::vector<MemoryFile>& files);
  // Writes one good file as write_all does (same lines); true when it reached the disk whole.
  bool write_one(const MemoryFile& file);

  using FileHook = std::function<void(std::size_t index)>;
  void set_file_hooks(FileHook before, FileHook after) {
    before_ = std::move(before);
    after_ = std::move(after);
  }

  std::int64_t downloaded() const { return downloaded_bytes.load(); }

  // Transfer tuning passed to every downloader; tests shorten the product's defaults.
  void set_low_speed_time(long seconds) { low_speed_time_ = seconds; }
  void set_retry_pause(std::chrono::milliseconds pause) { retry_pause_ = pause; }

 private:
  struct RunState;
  void file_worker(std::size_t index, const DownloadItem& item, MemoryFile& file, RunState& run);
  void call_hook(const FileHook& hook, std::size_t index) noexcept;

  bool chunked = false;
  std::int32_t thread_limit = -1;
  std::atomic<std::int64_t> downloaded_bytes{0};
  long low_speed_time_ = 10;
  std::chrono::milliseconds retry_pause_{1000};
  FileHook before_;
  FileHook after_;
};

}  // namespace telvane
