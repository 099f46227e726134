/*
 * Passes text from a reader thread to the test through one buffer under a mutex. Append and Close
 * wake the waiting readers; lines are cut from the front, and what is buffered stays readable
 * after Close.
 */
#include "tests/support/win32/OutputLines.h"

namespace telvane::test {

void OutputLines::Append(const char* data, std::size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    buffered_.append(data, size);
  }
  changed_.notify_all();
}

void OutputLines::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool OutputLines::ReadLine(std::string& line, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool ready = changed_.wait_for(
      lock, deadline, [this] { return closed_ || buffered_.find('\n') != std::string::npos; });
  // Searched again because the wait also ends on Close, when no whole line may be left.
  const std::size_t end = buffered_.find('\n');
  if (!ready || end == std::string::npos) return false;
  line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  return true;
}

std::string OutputLines::TakeAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return closed_; });
  std::string all;
  all.swap(buffered_);
  return all;
}

}  // namespace telvane::test
