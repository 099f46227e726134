// HeldBytes: the bytes of downloaded archives held in memory until they are written, with a bound
// that downloads wait for. Acquire(n) counts n bytes before a download starts; while the bound is
// on it first waits until the bytes already held plus n fit the limit (or nothing is held, so an
// archive larger than the limit still gets through alone). Release(n) gives them back. Unbounded
// until Bound(true): before the install path is known, downloads go into memory freely.
//
// Thread-safe: one mutex guards the figures, a condition variable wakes waiting downloads.
// current() and peak() are for tests and tools.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace telvane {

class HeldBytes {
 public:
  void SetLimit(std::int64_t limit);
  void Bound(bool on);
  void Acquire(std::int64_t bytes);
  void Release(std::int64_t bytes);

  std::int64_t current() const;
  std::int64_t peak() const;
  std::int64_t limit() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_room;
  std::int64_t m_limit = 0;
  std::int64_t m_current = 0;
  std::int64_t m_peak = 0;
  bool m_bounded = false;
};

}  // namespace telvane
