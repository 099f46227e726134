#include "net/CDHttpFile.h"

#include <cstdio>
#include <thread>

#include "platform/NativePath.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

std::size_t WriteToFile(char* ptr, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(ptr, size, count, static_cast<std::FILE*>(file));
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
      const bool done = perform([this, file] {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
      });
      // Buffered bytes reach the file only at close: a failed close (disk full) is a failed
      // write, like a short write during the transfer.
      const bool closed = std::fclose(file) == 0;
      if (status == 404) return false;
      if (done && closed) return true;
      if (done) error = curl_easy_strerror(CURLE_WRITE_ERROR);
    }
    std::this_thread::sleep_for(retry_pause_);
  }
  return false;
}

}  // namespace telvane
