#include "DownloadManager.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "CDownLoadToMemory.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

// The limit's bookkeeping, local to one download_all run.
struct DownloadManager::RunState {
  std::mutex mutex;
  std::condition_variable wake;
  int active = 0;
};

void DownloadManager::download_all(const std::vector<DownloadItem>& items,
                                   std::vector<MemoryFile>& files) {
  RunState run;
  downloaded_bytes.store(0);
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
          [this, item = items[i], &file = files[i], &run] { file_worker(item, file, run); });
    } catch (...) {
      file_worker(items[i], files[i], run);  // no thread to be had: download it here
    }
  }
  for (std::thread& thread : threads) thread.join();
}

void DownloadManager::file_worker(const DownloadItem& item, MemoryFile& file, RunState& run) {
  static constexpr ScrambledLiteral kBegin("begin download %s\n");
  static constexpr ScrambledLiteral kFailed("#### file down load failed %s\n");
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
  std::lock_guard<std::mutex> lock(run.mutex);
  --run.active;
  run.wake.notify_one();
}

int DownloadManager::write_all(std::vector<MemoryFile>& files) {
  static constexpr ScrambledLiteral kBegin("begin write file %s\n");
  static constexpr ScrambledLiteral kFailed("#### file write failed %s\n");
  static constexpr ScrambledLiteral kMode("wb");
  int written = 0;
  for (MemoryFile& file : files) {
    if (!file.ok) continue;
    std::printf(kBegin.Reveal().c_str(), file.path.c_str());
    std::FILE* out = std::fopen(file.path.c_str(), kMode.Reveal().c_str());
    bool good = false;
    if (out != nullptr) {
      // A short write (disk full) or a failed close is a failed file, not a written one.
      good = file.data.empty() ||
             std::fwrite(file.data.data(), 1, file.data.size(), out) == file.data.size();
      good = (std::fclose(out) == 0) && good;
    }
    if (good) {
      ++written;
    } else {
      std::printf(kFailed.Reveal().c_str(), file.path.c_str());
    }
  }
  return written;
}

}  // namespace telvane
