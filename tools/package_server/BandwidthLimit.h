// BandwidthLimit: one link shared by every connection of the package server. Each piece of a body
// reserves its bytes before it is sent; the reservations follow one another at the set rate, so
// all answers together send at most `bytes_per_second` (one piece may go ahead of the rate; no
// credit is saved while the link is idle). A rate of 0 means no limit.
//
// Thread-safe: one mutex guards the figures. Reserve only computes when a piece may go; the caller
// waits (so a stopping server can end the wait).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace telvane {

class BandwidthLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // The rate the server started with; RestoreStartRate goes back to it (a reset of the server).
  void SetStartRate(std::int64_t bytes_per_second);
  void RestoreStartRate();
  void SetRate(std::int64_t bytes_per_second);
  std::int64_t rate() const;
  // When a piece of `bytes` may be sent; counts the bytes as sent.
  Clock::time_point Reserve(std::int64_t bytes);
  // Body bytes that went through the limit since the start (or the last ResetCounters).
  std::int64_t bytes_sent() const;
  // Pieces that had to wait for their turn.
  std::int64_t pieces_delayed() const;
  void ResetCounters();

 private:
  mutable std::mutex mutex_;
  std::int64_t start_rate_ = 0;
  std::int64_t rate_ = 0;
  Clock::time_point next_{};  // when the link is free again
  std::int64_t bytes_sent_ = 0;
  std::int64_t pieces_delayed_ = 0;
};

}  // namespace telvane
