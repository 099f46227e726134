// OutputLines: a running program's captured standard output, filled by a reader thread and read
// line by line by the test, waiting until a line arrives, the output ends or a deadline passes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace telvane::test {

class OutputLines {
 public:
  void Append(const char* data, std::size_t size);
  void Close();  // the output ended

  // The next whole line without its line feed; false at the end of the output (a last line
  // without a line feed is dropped) or when none arrived before `deadline`.
  bool ReadLine(std::string& line, std::chrono::milliseconds deadline);
  // Everything not read yet, once the output has ended (waits for that).
  std::string TakeAll();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffered_;
  bool closed_ = false;
};

}  // namespace telvane::test
