// ArchiveQueue: hands the pipelined install's workers the package files whose downloads have
// ended. Files that share a staged path form one group (in manifest order): a group is handed out
// only when all its files have ended, so they can be written and processed in manifest order as
// the sequential order does. Groups go out in manifest order of their first file among those
// ready. Next() waits for a ready group and returns false once every group has been handed out
// (or Stop() was called).
//
// Thread-safe: download threads call Ended / AllEnded, workers call Next; one mutex guards the
// flags. Ended and AllEnded never allocate, so they cannot fail.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace telvane {

class ArchiveQueue {
 public:
  // stagedPaths[k]: where file k is staged; equal paths form one group.
  explicit ArchiveQueue(const std::vector<std::string>& stagedPaths);

  void Ended(std::size_t file);
  void AllEnded();
  void Stop();
  bool Next(std::size_t& group);
  std::size_t GroupCount() const { return m_groups.size(); }
  const std::vector<std::size_t>& Members(std::size_t group) const { return m_groups[group]; }

 private:
  bool Ready(std::size_t group) const;

  std::vector<std::vector<std::size_t>> m_groups;  // fixed after construction
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<char> m_ended;      // per file
  std::vector<char> m_handedOut;  // per group
  std::size_t m_remaining = 0;    // groups not handed out
  bool m_allEnded = false;
  bool m_stopped = false;
};

}  // namespace telvane
