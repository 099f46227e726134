/*
 * Spaces out the pieces of all connections along one shared timeline. Reserve hands out a start
 * time and moves next_ to the moment that piece is through; the setters change the rate that
 * timeline runs at.
 */
#include "tools/package_server/BandwidthLimit.h"

#include <algorithm>

namespace telvane {

void BandwidthLimit::SetStartRate(std::int64_t bytes_per_second) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    start_rate_ = std::max<std::int64_t>(0, bytes_per_second);
  }
  // Called after the block has released the mutex, because RestoreStartRate locks it again and
  // std::mutex isn't recursive.
  RestoreStartRate();
}

void BandwidthLimit::RestoreStartRate() {
  std::int64_t start = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    start = start_rate_;
  }
  SetRate(start);
}

void BandwidthLimit::SetRate(std::int64_t bytes_per_second) {
  std::lock_guard<std::mutex> lock(mutex_);
  rate_ = std::max<std::int64_t>(0, bytes_per_second);
  // Drops the queue built up at the old rate, so new pieces start from now.
  next_ = Clock::now();
}

std::int64_t BandwidthLimit::rate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rate_;
}

BandwidthLimit::Clock::time_point BandwidthLimit::Reserve(std::int64_t bytes) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_sent_ += bytes;
  if (rate_ <= 0) return now;
  // An idle link saves nothing up: the piece starts now or when the one before it is through.
  const Clock::time_point start = std::max(now, next_);
  if (start > now) ++pieces_delayed_;
  // At 1048576 bytes per second, 65536 bytes take 62500000 ns, so a second piece reserved at the
  // same moment starts 62.5 ms later.
  const auto duration = std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<long double>(bytes) * 1e9L / rate_));
  next_ = start + std::chrono::duration_cast<Clock::duration>(duration);
  return start;
}

std::int64_t BandwidthLimit::bytes_sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_sent_;
}

std::int64_t BandwidthLimit::pieces_delayed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pieces_delayed_;
}

void BandwidthLimit::ResetCounters() {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_sent_ = 0;
  pieces_delayed_ = 0;
}

}  // namespace telvane
