// ArchiveQueue: hands the pipelined install's workers their tasks. Files that share a staged path
// form one group (in manifest order). Each group goes out twice: first to be prepared (written to
// the staging folder and listed) once all its files' downloads have ended, then to be installed
// (extracted, moved, verified) once PathClaims allows it, so paths that several archives reach end
// as in the sequential order. What an unlisted group can reach (Expect) lets a later group whose
// paths lie outside it start before it. Preparing goes first: it is short and frees memory. Among
// the tasks of one kind the largest group (its archives' bytes; the earlier one of equal size)
// goes first, and DownloadOrder() puts the largest groups' downloads first, so the longest
// extractions start early instead of ending the run. Next() waits for a task and returns false
// once every group has been installed (or Stop() was called). A worker never waits elsewhere, so
// a group waiting for an earlier one never holds a worker.
//
// Thread-safe: download threads call Ended / AllEnded, workers Next / Prepared / Installed; one
// mutex guards the state. Ended and AllEnded never allocate, so they cannot fail. The waiting hook
// runs under that mutex (once per group that has to wait for an earlier one): it must be short and
// must not call the queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/PathClaims.h"

namespace telvane {

class ArchiveQueue {
 public:
  struct Task {
    std::size_t group = 0;
    bool install = false;  // false: prepare
  };

  // stagedPaths[k]: where file k is staged; equal paths form one group. sizes[k]: its bytes.
  ArchiveQueue(const std::vector<std::string>& stagedPaths, const std::vector<std::int64_t>& sizes);

  void SetWaitingHook(std::function<void(std::size_t group)> hook);
  void Ended(std::size_t file);
  void AllEnded();
  void Stop();
  // What the group can reach at most before it is listed (PathClaims::Expect).
  void Expect(std::size_t group, const std::vector<std::string>& paths);
  bool Next(Task& task);
  // The group is prepared; `paths` are all it may touch when installed.
  void Prepared(std::size_t group, const std::vector<std::string>& paths);
  void Installed(std::size_t group);
  std::size_t GroupCount() const { return m_groups.size(); }
  const std::vector<std::size_t>& Members(std::size_t group) const { return m_groups[group]; }
  // Every file once, the largest groups first (the earlier one of equal size), a group's files
  // together in manifest order.
  std::vector<std::size_t> DownloadOrder() const;

 private:
  bool Downloaded(std::size_t group) const;

  std::vector<std::vector<std::size_t>> m_groups;  // fixed after construction
  std::vector<std::int64_t> m_groupBytes;          // fixed after construction
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::function<void(std::size_t)> m_waitingHook;
  PathClaims m_claims;
  std::vector<char> m_ended;         // per file
  std::vector<char> m_preparing;     // per group: handed out to be prepared
  std::vector<char> m_prepared;      // per group
  std::vector<char> m_installing;    // per group: handed out to be installed
  std::vector<char> m_waitReported;  // per group
  std::size_t m_remaining = 0;       // groups not yet installed
  bool m_allEnded = false;
  bool m_stopped = false;
};

}  // namespace telvane
