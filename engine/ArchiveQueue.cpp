/*
 * Runs the two stages of each group from per-group flags and one condition variable: Next scans
 * the flags under the mutex, marks the group it hands out, and sleeps when nothing is ready. Calls
 * that report progress change the state and notify, so sleeping workers scan again. A worker given
 * a prepare task must answer with Prepared, and one given an install task with Installed;
 * otherwise that group never advances and other workers can wait until Stop.
 */
#include "engine/ArchiveQueue.h"

#include <algorithm>
#include <map>
#include <utility>

namespace telvane {

namespace {

std::vector<std::vector<std::size_t>> GroupsOf(const std::vector<std::string>& stagedPaths) {
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::string, std::size_t> groupOf;
  for (std::size_t k = 0; k < stagedPaths.size(); ++k) {
    const auto found = groupOf.emplace(stagedPaths[k], groups.size());
    if (found.second) groups.emplace_back();
    // emplace leaves an existing entry alone, so the index is that of the path's first appearance:
    // paths a, b, a give the groups {0, 2} and {1}.
    groups[found.first->second].push_back(k);
  }
  return groups;
}

std::vector<std::int64_t> BytesOf(const std::vector<std::vector<std::size_t>>& groups,
                                  const std::vector<std::int64_t>& sizes) {
  std::vector<std::int64_t> bytes(groups.size(), 0);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const std::size_t k : groups[g]) {
      // A file without an entry in sizes, or with a size that is not positive, counts as 0 bytes;
      // this affects only the order.
      if (k < sizes.size() && sizes[k] > 0) bytes[g] += sizes[k];
    }
  }
  return bytes;
}

}  // namespace

// Members are initialized in the order of their declaration, so m_groups has to stay declared
// ahead of everything sized or computed from it.
ArchiveQueue::ArchiveQueue(const std::vector<std::string>& stagedPaths,
                           const std::vector<std::int64_t>& sizes)
    : m_groups(GroupsOf(stagedPaths)),
      m_groupBytes(BytesOf(m_groups, sizes)),
      m_claims(m_groups.size()),
      m_ended(stagedPaths.size(), 0),
      m_preparing(m_groups.size(), 0),
      m_prepared(m_groups.size(), 0),
      m_installing(m_groups.size(), 0),
      m_waitReported(m_groups.size(), 0),
      m_remaining(m_groups.size()) {}

void ArchiveQueue::SetWaitingHook(std::function<void(std::size_t group)> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waitingHook = std::move(hook);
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

void ArchiveQueue::Expect(std::size_t group, const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (group >= m_groups.size()) return;
  m_claims.Expect(group, paths);
  m_changed.notify_all();
}

// Needs no lock, since it reads only the two members that are fixed after construction.
std::vector<std::size_t> ArchiveQueue::DownloadOrder() const {
  std::vector<std::size_t> groups(m_groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) groups[g] = g;
  std::stable_sort(groups.begin(), groups.end(), [this](std::size_t a, std::size_t b) {
    return m_groupBytes[a] > m_groupBytes[b];
  });
  std::vector<std::size_t> files;
  for (const std::size_t g : groups) {
    files.insert(files.end(), m_groups[g].begin(), m_groups[g].end());
  }
  return files;
}

bool ArchiveQueue::Downloaded(std::size_t group) const {
  // The caller holds the mutex. After AllEnded, files that Ended never named count as ended too.
  if (m_allEnded) return true;
  for (const std::size_t file : m_groups[group]) {
    if (m_ended[file] == 0) return false;
  }
  return true;
}

void ArchiveQueue::Prepared(std::size_t group, const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (group >= m_groups.size()) return;
  m_claims.Claim(group, paths);
  m_prepared[group] = 1;
  m_changed.notify_all();
}

void ArchiveQueue::Installed(std::size_t group) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (group >= m_groups.size()) return;
  m_claims.Release(group);
  // The count is unsigned and drops on each call, so a group must be reported once only. At 0, the
  // wake-up below lets every sleeping Next return false.
  --m_remaining;
  m_changed.notify_all();
}

bool ArchiveQueue::Next(Task& task) {
  std::unique_lock<std::mutex> lock(m_mutex);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const auto larger = [this](std::size_t g, std::size_t best) {
    // Strictly greater, so a tie keeps the earlier group: sizes 5, 9, 9 pick group 1.
    return best == kNone || m_groupBytes[g] > m_groupBytes[best];
  };
  for (;;) {
    if (m_stopped || m_remaining == 0) return false;
    std::size_t best = kNone;
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
      if (m_preparing[g] == 0 && Downloaded(g) && larger(g, best)) best = g;
    }
    if (best != kNone) {
      m_preparing[best] = 1;
      task = Task{best, false};
      return true;
    }
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
      if (m_prepared[g] == 0 || m_installing[g] != 0) continue;
      if (m_claims.MayStart(g)) {
        if (larger(g, best)) best = g;
      } else if (m_waitReported[g] == 0 && m_waitingHook) {
        // Set only when a hook exists, so a hook installed later still hears of groups that are
        // waiting then.
        m_waitReported[g] = 1;
        m_waitingHook(g);
      }
    }
    if (best != kNone) {
      m_installing[best] = 1;
      task = Task{best, true};
      return true;
    }
    // Waiting releases the mutex. The whole scan is repeated afterwards, because another worker
    // may have taken the task or the wake-up may be spurious.
    m_changed.wait(lock);
  }
}

}  // namespace telvane
