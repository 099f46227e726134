#include "net/CDHttpFile.h"

#include <cstdint>
#include <cstdio>
#include <thread>

#include "platform/NativePath.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// The open file of one attempt and the bound of what it may take.
struct FileSink {
  std::FILE* file;
  std::int64_t limit;
  std::int64_t written;
  bool* tooLarge;
};

std::size_t WriteToFile(char* ptr, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<FileSink*>(target);
  const std::size_t bytes = size * count;
  if (static_cast<std::int64_t>(bytes) > sink->limit - sink->written) {
    *sink->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  const std::size_t done = std::fwrite(ptr, size, count, sink->file);
  sink->written += static_cast<std::int64_t>(done * size);
  return done;
}

}  // namespace

bool CDHttpFile::download(const std::string& path) {
  static constexpr ScrambledLiteral kOpenFailed("cannot open the target file");
  static constexpr ScrambledLiteral kFileMode("wb");
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::FILE* file = NativePath::Open(path, kFileMode.Reveal().c_str());
    if (file == nullptr) {
      error = kOpenFailed.str();
    } else {
      FileSink sink{file, answer_limit, 0, &too_large};
      const bool done = perform([this, &sink] {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
      });
      // Buffered bytes reach the file only at close: a failed close (disk full) is a failed
      // write, like a short write during the transfer.
      const bool closed = std::fclose(file) == 0;
      // An answer over the bound comes the same way again: no further attempt.
      if (status == 404 || too_large) return false;
      if (done && closed) return true;
      if (done) error = curl_easy_strerror(CURLE_WRITE_ERROR);
    }
    std::this_thread::sleep_for(retry_pause_);
  }
  return false;
}

}  // namespace telvane
