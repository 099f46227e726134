#include "engine/CurrentFiles.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/FileMd5Hex.h"
#include "platform/LinkSafeTree.h"
#include "platform/PathRules.h"

namespace telvane {

CurrentFiles::CurrentFiles() = default;

CurrentFiles::~CurrentFiles() {
  Wait();
}

std::vector<char> CurrentFiles::Start(const std::string& folder,
                                      const std::vector<DownloadItem>& items,
                                      const std::vector<std::string>& sha256, int threads,
                                      Decided decided) {
  Wait();
  std::vector<char> candidate(items.size(), 0);
  candidates_.clear();
  next_.store(0);
  tree_ = std::make_unique<LinkSafeTree>(folder, LinkSafeTree::Opening::kExistingOnly);
  if (tree_->Error() != 0) return candidate;
  folder_ = folder;
  items_ = items;
  sha256_ = sha256;
  sha256_.resize(items.size());
  decided_ = std::move(decided);

  std::map<std::string, int> named;
  for (const DownloadItem& item : items) ++named[PathRules::SameFileKey(item.path)];
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (named[PathRules::SameFileKey(items[k].path)] != 1) continue;
    if (tree_->KindOf(folder + items[k].path) != LinkSafeTree::Kind::kFile) continue;
    candidate[k] = 1;
    candidates_.push_back(k);
  }
  if (candidates_.empty()) return candidate;
  const std::size_t wanted =
      std::min<std::size_t>(threads < 1 ? 1 : static_cast<std::size_t>(threads), candidates_.size());
  try {
    for (std::size_t i = 0; i < wanted; ++i) workers_.emplace_back([this] { HashWorker(); });
  } catch (...) {
    // Fewer threads than asked for: those started do the work.
  }
  if (workers_.empty()) HashWorker();  // no thread to be had: hash here
  return candidate;
}

void CurrentFiles::Wait() {
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

void CurrentFiles::HashWorker() {
  for (std::size_t i = next_.fetch_add(1); i < candidates_.size(); i = next_.fetch_add(1)) {
    const std::size_t k = candidates_[i];
    bool current = false;
    try {
      current = Matches(*tree_, folder_ + items_[k].path, items_[k].md5, sha256_[k]);
    } catch (...) {
      current = false;  // an exhausted heap: the file is downloaded
    }
    try {
      decided_(k, current);
    } catch (...) {
    }
  }
}

bool CurrentFiles::Matches(const LinkSafeTree& tree, const std::string& path,
                           const std::string& md5, const std::string& sha256) {
  if (md5.empty() || tree.KindOf(path) != LinkSafeTree::Kind::kFile) return false;
  // Read without following a link (one put in the file's place meanwhile is not read); a file
  // that cannot be read whole gives no digest. The comparison is exact: the computed digests are
  // lowercase, so any other spelling never matches.
  if (sha256.empty()) return FileMd5Hex(tree, path) == md5;
  std::string fileMd5;
  std::string fileSha256;
  return FileMd5AndSha256Hex(tree, path, fileMd5, fileSha256) && fileMd5 == md5 &&
         fileSha256 == sha256;
}

}  // namespace telvane
