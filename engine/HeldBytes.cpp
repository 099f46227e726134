/*
 * Keeps one byte count under a mutex; Acquire waits on it and the calls that change limit, bound
 * or count wake it. What Acquire added stays counted until Release gets the same amount.
 */
#include "engine/HeldBytes.h"

#include <algorithm>

namespace telvane {

void HeldBytes::SetLimit(std::int64_t limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_limit = limit;
  m_room.notify_all();
}

void HeldBytes::Bound(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bounded = on;
  m_room.notify_all();
}

void HeldBytes::Acquire(std::int64_t bytes) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // With limit 100 and 60 held, 40 more passes but 50 waits.
  m_room.wait(lock, [&] { return !m_bounded || m_current == 0 || m_current + bytes <= m_limit; });
  m_current += bytes;
  m_peak = std::max(m_peak, m_current);
}

void HeldBytes::Release(std::int64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_current -= bytes;
  // Waiters want different amounts, so all are woken to test again.
  m_room.notify_all();
}

std::int64_t HeldBytes::current() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_current;
}

std::int64_t HeldBytes::peak() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peak;
}

std::int64_t HeldBytes::limit() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_limit;
}

}  // namespace telvane
