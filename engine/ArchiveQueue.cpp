#include "ArchiveQueue.h"

#include <map>

namespace telvane {

ArchiveQueue::ArchiveQueue(const std::vector<std::string>& stagedPaths)
    : m_ended(stagedPaths.size(), 0) {
  std::map<std::string, std::size_t> groupOf;
  for (std::size_t k = 0; k < stagedPaths.size(); ++k) {
    const auto found = groupOf.emplace(stagedPaths[k], m_groups.size());
    if (found.second) m_groups.emplace_back();
    m_groups[found.first->second].push_back(k);
  }
  m_handedOut.assign(m_groups.size(), 0);
  m_remaining = m_groups.size();
}

void ArchiveQueue::Ended(std::size_t file) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (file < m_ended.size()) m_ended[file] = 1;
  m_changed.notify_all();
}

void ArchiveQueue::AllEnded() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_allEnded = true;
  m_changed.notify_all();
}

void ArchiveQueue::Stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stopped = true;
  m_changed.notify_all();
}

bool ArchiveQueue::Ready(std::size_t group) const {
  if (m_handedOut[group] != 0) return false;
  if (m_allEnded) return true;
  for (const std::size_t file : m_groups[group]) {
    if (m_ended[file] == 0) return false;
  }
  return true;
}

bool ArchiveQueue::Next(std::size_t& group) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stopped || m_remaining == 0) return false;
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
      if (!Ready(g)) continue;
      m_handedOut[g] = 1;
      --m_remaining;
      group = g;
      return true;
    }
    m_changed.wait(lock);
  }
}

}  // namespace telvane
