#include "net/DownloadManager.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "net/CDownLoadToMemory.h"
#include "platform/BulkWrite.h"
#include "platform/CreateNewFile.h"
#include "platform/NativePath.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// Writes data to a new file at path (never through a link). Every write, the flush and the close
// must succeed; a file that fell short (disk full, I/O error) is removed, so no truncated archive
// is left behind for the extractor. The bytes go to the file straight from memory in large slices.
bool WriteWholeFile(const std::string& path, const std::vector<char>& data) {
  std::FILE* out = CreateNewFile(path);
  if (out == nullptr) return false;
  bool good = BulkWrite(out, data.data(), data.size()) == 0;
  good = std::fflush(out) == 0 && good;
  good = std::fclose(out) == 0 && good;
  if (!good) {
    std::error_code ec;
    std::filesystem::remove(NativePath::FromText(path), ec);
  }
  return good;
}

}  // namespace

// The limit's bookkeeping, local to one download_all run.
struct DownloadManager::RunState {
  std::mutex mutex;
  std::condition_variable wake;
  int active = 0;
};

void DownloadManager::download_all(const std::vector<DownloadItem>& items,
                                   std::vector<MemoryFile>& files) {
  downloaded_bytes.store(0);
  download_more(items, files);
}

void DownloadManager::download_more(const std::vector<DownloadItem>& items,
                                    std::vector<MemoryFile>& files) {
  RunState run;
  files.resize(items.size());
  // A limit of 0 would never let a file start.
  const int limit = thread_limit == 0 ? 1 : thread_limit;

  std::vector<std::thread> threads;
  threads.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      run.wake.wait(lock, [&] { return limit < 0 || run.active < limit; });
      ++run.active;
    }
    try {
      threads.emplace_back(
          [this, i, item = items[i], &file = files[i], &run] { file_worker(i, item, file, run); });
    } catch (...) {
      file_worker(i, items[i], files[i], run);  // no thread to be had: download it here
    }
  }
  for (std::thread& thread : threads) thread.join();
}

void DownloadManager::call_hook(const FileHook& hook, std::size_t index) noexcept {
  if (!hook) return;
  try {
    hook(index);
  } catch (...) {
  }
}

void DownloadManager::file_worker(std::size_t index, const DownloadItem& item, MemoryFile& file,
                                  RunState& run) {
  static constexpr ScrambledLiteral kBegin("begin download %s\n");
  static constexpr ScrambledLiteral kFailed("#### file down load failed %s\n");
  call_hook(before_, index);
  const std::string url = item.url;
  try {
    CDownLoadToMemory loader;
    loader.set_chunked(chunked);
    loader.set_low_speed_time(low_speed_time_);
    loader.set_retry_pause(retry_pause_);
    std::printf(kBegin.Reveal().c_str(), url.c_str());
    const bool done = loader.download(item, file);
    // A failed transfer never counts, even when the bytes held happen to match the size.
    file.ok = done && static_cast<std::int64_t>(file.data.size()) == item.size;
  } catch (...) {
    file.ok = false;
  }
  if (file.ok) {
    downloaded_bytes.fetch_add(item.size);
  } else {
    std::vector<char>().swap(file.data);
    std::printf(kFailed.Reveal().c_str(), url.c_str());
  }
  call_hook(after_, index);
  std::lock_guard<std::mutex> lock(run.mutex);
  --run.active;
  run.wake.notify_one();
}

int DownloadManager::write_all(std::vector<MemoryFile>& files) {
  int written = 0;
  for (MemoryFile& file : files) {
    if (file.ok && write_one(file)) ++written;
  }
  return written;
}

bool DownloadManager::write_one(const MemoryFile& file) {
  static constexpr ScrambledLiteral kBegin("begin write file %s\n");
  static constexpr ScrambledLiteral kFailed("#### file write failed %s\n");
  std::printf(kBegin.Reveal().c_str(), file.path.c_str());
  if (WriteWholeFile(file.path, file.data)) return true;
  std::printf(kFailed.Reveal().c_str(), file.path.c_str());
  return false;
}

}  // namespace telvane
