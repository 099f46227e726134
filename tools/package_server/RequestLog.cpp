/*
 * Keeps request entries in one vector and hands out ids that go on counting across clears. Begin
 * appends an entry and returns its id; AddBytes and Finish turn that id back into an index by
 * subtracting first_id_. One mutex guards the entries and both activity counters.
 */
#include "tools/package_server/RequestLog.h"

#include <algorithm>

namespace telvane {

RequestLog::RequestLog() : epoch_(std::chrono::steady_clock::now()) {}

std::int64_t RequestLog::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               epoch_)
      .count();
}

std::uint64_t RequestLog::Begin(const std::string& method, const std::string& path,
                                const std::string& range, const std::string& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry entry;
  entry.method = method;
  entry.path = path;
  entry.range = range;
  entry.connection = connection;
  entry.start_ms = NowMs();
  entries_.push_back(entry);
  ++active_;
  max_active_ = std::max(max_active_, active_);
  // With first_id_ 5 and three entries after the push, the id is 5 + 3 - 1 = 7, which Finish maps
  // back to index 2.
  return first_id_ + entries_.size() - 1;
}

void RequestLog::Finish(std::uint64_t id, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  --active_;
  // A Clear() between Begin and Finish drops the entry; the active count still goes down.
  if (id < first_id_) return;
  const std::size_t index = static_cast<std::size_t>(id - first_id_);
  // end_ms stays negative until the first Finish, so a later one cannot overwrite the recorded
  // status.
  if (index < entries_.size() && entries_[index].end_ms < 0) {
    entries_[index].status = status;
    entries_[index].end_ms = NowMs();
  }
}

void RequestLog::AddBytes(std::uint64_t id, std::int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (id < first_id_) return;
  const std::size_t index = static_cast<std::size_t>(id - first_id_);
  if (index < entries_.size()) entries_[index].bytes += bytes;
}

void RequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before clear(): ids of dropped entries then lie below first_id_ and are never given
  // out again.
  first_id_ += entries_.size();
  entries_.clear();
  max_active_ = active_;
}

std::vector<RequestLog::Entry> RequestLog::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

int RequestLog::MaxActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_active_;
}

}  // namespace telvane
