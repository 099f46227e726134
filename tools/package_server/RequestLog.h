// RequestLog: every request the package server answered (control requests aside), in arrival
// order, with its Range header, answer status, start/end times and the body bytes written, plus
// the most requests that were in progress at once, and the connection each came on. Tests read it
// to count attempts and see overlap.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace telvane {

class RequestLog {
 public:
  struct Entry {
    std::string method;
    std::string path;
    std::string range;          // the Range header as sent; empty when absent
    std::string connection;     // the client's address and port: one value per connection
    int status = 0;             // 0 until the answer is written
    std::int64_t start_ms = 0;  // milliseconds since the server started
    std::int64_t end_ms = -1;   // -1 while the answer is in progress
    std::int64_t bytes = 0;     // body bytes of a file answer handed to the connection (the
                                // last piece counts even when the connection refused it)
  };

  RequestLog();

  // Records the start of a request; returns its id for Finish.
  std::uint64_t Begin(const std::string& method, const std::string& path, const std::string& range,
                      const std::string& connection);
  void Finish(std::uint64_t id, int status);
  // Counts body bytes written for the request `id` (dropped when the log was cleared since).
  void AddBytes(std::uint64_t id, std::int64_t bytes);
  void Clear();

  std::vector<Entry> Entries() const;
  int MaxActive() const;

 private:
  std::int64_t NowMs() const;

  const std::chrono::steady_clock::time_point epoch_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t first_id_ = 0;  // id of entries_[0]
  int active_ = 0;
  int max_active_ = 0;
};

}  // namespace telvane
