// CurrentFiles: which package files are already installed in a folder exactly as the manifest
// describes them, so that a re-install need not download them again.
//
// Start opens the folder (an existing one only: it is never made) as a LinkSafeTree and picks the
// candidates at once: items whose installed copy is a regular file (no link, no reparse point)
// and whose path no other item of the list names (entries that share a final path are installed
// in manifest order, so none of them is skipped). It then hashes the candidates on worker threads
// while the caller goes on (the hashing is bounded by the disk, not the network) and calls
// `decided` once per candidate, on a worker, with whether it matched. Wait joins the workers.
// A folder that cannot be opened, or a list without candidates, starts nothing.
//
// Matches is the rule, also used for the check right before an installed file would be processed:
// the file below the tree is a regular file, it can be read whole, and its MD5 digest equals the
// manifest's exactly (lowercase hexadecimal; a digest in upper case or with other letters never
// matches); when a SHA-256 is given it must match exactly as well. A file that cannot be read does
// not match. Nothing throws out of a worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/DownloadItem.h"

namespace telvane {

class LinkSafeTree;

class CurrentFiles {
 public:
  using Decided = std::function<void(std::size_t index, bool current)>;

  CurrentFiles();
  ~CurrentFiles();
  CurrentFiles(const CurrentFiles&) = delete;
  CurrentFiles& operator=(const CurrentFiles&) = delete;

  // `folder` ends in the separator; `sha256` (optional, per item, may be empty) are checked too.
  // Returns per item whether it is a candidate being hashed.
  std::vector<char> Start(const std::string& folder, const std::vector<DownloadItem>& items,
                          const std::vector<std::string>& sha256, int threads, Decided decided);
  void Wait();

  static bool Matches(const LinkSafeTree& tree, const std::string& path, const std::string& md5,
                      const std::string& sha256);

 private:
  void HashWorker();

  std::unique_ptr<LinkSafeTree> tree_;
  std::string folder_;
  std::vector<DownloadItem> items_;
  std::vector<std::string> sha256_;
  std::vector<std::size_t> candidates_;
  std::atomic<std::size_t> next_{0};  // the next candidate to hash
  Decided decided_;
  std::vector<std::thread> workers_;
};

}  // namespace telvane
