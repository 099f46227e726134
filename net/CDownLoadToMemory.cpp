#include "net/CDownLoadToMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/LargeBuffer.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// Where the byte appender puts a transfer's bytes and how many it may take. A transfer that
// brings more than `limit` bytes, or whose answer has the wrong status (a range needs 206, a
// whole file 2xx), is stopped at once (the appender returns 0, which makes libcurl fail the
// transfer); `refused_status` then holds the status that was refused.
struct ByteSink {
  CURL* handle = nullptr;
  std::vector<char>* append_to = nullptr;  // whole file: appended here
  char* place = nullptr;                   // range: written here, in its place in the file
  std::int64_t limit = 0;
  std::int64_t received = 0;
  bool require_partial = false;
  bool status_checked = false;
  long refused_status = 0;
};

bool IsSuccess(long status) {
  return status >= 200 && status <= 299;
}

std::size_t AppendBytes(char* ptr, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<ByteSink*>(target);
  const std::size_t bytes = size * count;
  if (!sink->status_checked) {
    long code = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &code);
    if (sink->require_partial ? code != 206 : !IsSuccess(code)) {
      sink->refused_status = code;
      return 0;
    }
    sink->status_checked = true;
  }
  if (static_cast<std::int64_t>(bytes) > sink->limit - sink->received) return 0;
  if (sink->place != nullptr) {
    std::memcpy(sink->place + sink->received, ptr, bytes);
  } else {
    sink->append_to->insert(sink->append_to->end(), ptr, ptr + bytes);
  }
  sink->received += static_cast<std::int64_t>(bytes);
  return bytes;
}

// Error text of an attempt answered with a status that is not a package answer.
std::string StatusError(long status) {
  char text[48];
  std::snprintf(text, sizeof text, TV_TEXT("HTTP status %ld").c_str(), status);
  return text;
}

void Release(std::vector<char>& data) {
  std::vector<char>().swap(data);
}

// Reserves room for the whole file once, so appending never copies it.
void ReserveWhole(std::vector<char>& data, std::int64_t size) {
  data.reserve(static_cast<std::size_t>(size));
  AdviseLargeBuffer(data.data(), data.capacity());
}

// Receive buffer of package transfers: larger reads cut the per-call work on fast links.
constexpr long kReceiveBuffer = 512 * 1024;

}  // namespace

bool CDownLoadToMemory::download(const DownloadItem& item, MemoryFile& file) {
  file.path = item.path;
  file.md5 = item.md5;
  if (chunked && item.size > kChunkSize) return download_chunked(item, file);
  const bool done = download_whole_file(item.url, file, item.size, 3);
  if (!done) Release(file.data);
  return done;
}

void CDownLoadToMemory::set_package_transfer_limits() {
  // No whole-transfer limit while data flows; a stalled transfer fails on the low-speed window.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, low_speed_time_);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  // The byte appender holds a transfer to the size it asked for; the request object's answer
  // bound is not theirs.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
}

bool CDownLoadToMemory::download_whole_file(const std::string& file_url, MemoryFile& file,
                                            std::int64_t size, int attempts) {
  set_url(file_url.c_str());
  for (int attempt = 0; attempt < attempts; ++attempt) {
    file.data.clear();
    if (file.data.capacity() < static_cast<std::size_t>(size > 0 ? size : 0)) {
      try {
        ReserveWhole(file.data, size);
      } catch (...) {
        return false;
      }
    }
    ByteSink sink;
    sink.handle = handle;
    sink.append_to = &file.data;
    sink.limit = size > 0 ? size : 0;
    const bool done = perform([this, &sink] {
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBytes);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
      set_package_transfer_limits();
    });
    // An error status is a failed attempt like a dropped connection: servers answer 500/503
    // for passing trouble, and a short error page must not end the file's attempts.
    const long answered = done ? static_cast<long>(status) : sink.refused_status;
    if (done && IsSuccess(answered)) return true;
    if (answered != 0) error = StatusError(answered);
    std::this_thread::sleep_for(retry_pause_);
  }
  return false;
}

bool CDownLoadToMemory::download_chunk_threaded(const std::string& file_url, ChunkData& chunk,
                                                int attempts) {
  const std::string range = std::to_string(chunk.start) + "-" + std::to_string(chunk.end);
  const std::int64_t length = chunk.end - chunk.start + 1;
  set_url(file_url.c_str());
  bool ok = false;
  for (int attempt = 0; attempt < attempts && !ok; ++attempt) {
    chunk.data.clear();
    chunk.received = 0;
    ByteSink sink;
    sink.handle = handle;
    sink.place = chunk.target;
    sink.append_to = &chunk.data;
    sink.limit = length;
    sink.require_partial = true;
    const bool done = perform([this, &sink, &range] {
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBytes);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
      curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
      set_package_transfer_limits();
    });
    chunk.received = sink.received;
    // A range counts only when it came as a partial answer and whole: a short range would leave
    // a gap in the file's buffer.
    ok = done && status == 206 && sink.received == length;
    const long answered = done ? static_cast<long>(status) : sink.refused_status;
    if (!ok && answered != 0 && answered != 206) error = StatusError(answered);
    if (!ok) std::this_thread::sleep_for(retry_pause_);
  }
  chunk.ok = ok;
  return ok;
}

bool CDownLoadToMemory::download_chunked(const DownloadItem& item, MemoryFile& file) {
  static constexpr ScrambledLiteral kChunkFailed("Chunk %lld-%lld failed after retries\n");
  const std::int64_t size = item.size;
  const std::int64_t count = (size + kChunkSize - 1) / kChunkSize;
  Release(file.data);
  try {
    ReserveWhole(file.data, size);
    file.data.resize(static_cast<std::size_t>(size));
  } catch (...) {
    Release(file.data);
    return false;
  }

  std::vector<ChunkData> chunks(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    ChunkData& chunk = chunks[static_cast<std::size_t>(i)];
    chunk.start = i * kChunkSize;
    chunk.end = std::min((i + 1) * kChunkSize - 1, size - 1);
    chunk.target = file.data.data() + chunk.start;
  }

  const std::string file_url = item.url;
  const long low_speed_time = low_speed_time_;
  const std::chrono::milliseconds retry_pause = retry_pause_;
  auto fetch = [&file_url, low_speed_time, retry_pause](ChunkData& chunk) {
    try {
      CDownLoadToMemory loader;
      loader.set_low_speed_time(low_speed_time);
      loader.set_retry_pause(retry_pause);
      loader.download_chunk_threaded(file_url, chunk, 3);
    } catch (...) {
      chunk.ok = false;
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(chunks.size());
  for (ChunkData& chunk : chunks) {
    try {
      threads.emplace_back(fetch, std::ref(chunk));
    } catch (...) {
      fetch(chunk);  // no thread to be had: fetch the range here
    }
  }
  for (std::thread& thread : threads) thread.join();

  for (const ChunkData& chunk : chunks) {
    if (!chunk.ok) {
      std::printf(kChunkFailed.Reveal().c_str(), static_cast<long long>(chunk.start),
                  static_cast<long long>(chunk.end));
      Release(file.data);
      return false;
    }
  }
  return true;
}

}  // namespace telvane
