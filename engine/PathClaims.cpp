#include "engine/PathClaims.h"

#include <filesystem>

#include "platform/AsciiCase.h"

namespace telvane {

PathClaims::PathClaims(std::size_t groups)
    : keys_(groups), claimed_(groups, 0), known_(groups, 0) {}

std::string PathClaims::Key(const std::string& path) {
  std::string key = std::filesystem::path(path).lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  for (char& c : key) c = AsciiLower(c);
  return key;
}

void PathClaims::Drop(std::size_t group) {
  for (const std::string& key : keys_[group]) {
    const auto it = owners_.find(key);
    if (it == owners_.end()) continue;
    it->second.erase(group);
    if (it->second.empty()) owners_.erase(it);
  }
  keys_[group].clear();
}

void PathClaims::Advance() {
  while (knownPrefix_ < known_.size() && known_[knownPrefix_] != 0) ++knownPrefix_;
}

void PathClaims::Expect(std::size_t group, const std::vector<std::string>& paths) {
  if (group >= known_.size() || known_[group] != 0) return;
  // A claimed key already stands for everything below it (see MayStart), so what a group can
  // reach is claimed the same way.
  for (const std::string& path : paths) {
    const std::string key = Key(path);
    if (owners_[key].insert(group).second) keys_[group].push_back(key);
  }
  known_[group] = 1;
  Advance();
}

void PathClaims::Claim(std::size_t group, const std::vector<std::string>& paths) {
  if (group >= claimed_.size() || claimed_[group] != 0) return;
  Drop(group);
  for (const std::string& path : paths) {
    const std::string key = Key(path);
    if (owners_[key].insert(group).second) keys_[group].push_back(key);
  }
  claimed_[group] = 1;
  known_[group] = 1;
  Advance();
}

bool PathClaims::HeldByEarlier(const std::string& key, std::size_t group) const {
  const auto it = owners_.find(key);
  return it != owners_.end() && !it->second.empty() && *it->second.begin() < group;
}

bool PathClaims::MayStart(std::size_t group) const {
  // An earlier archive that is neither listed nor expected may still name any of this group's
  // paths.
  if (group >= claimed_.size() || claimed_[group] == 0 || knownPrefix_ < group) return false;
  for (const std::string& key : keys_[group]) {
    if (HeldByEarlier(key, group)) return false;
    // A folder above: an earlier group makes or replaces it, or can reach everything below it.
    for (std::size_t cut = key.rfind('/'); cut != std::string::npos;
         cut = cut == 0 ? std::string::npos : key.rfind('/', cut - 1)) {
      if (HeldByEarlier(cut == 0 ? std::string("/") : key.substr(0, cut), group)) return false;
    }
    // A path below: an earlier group writes inside what this one makes or replaces.
    const std::string below = !key.empty() && key.back() == '/' ? key : key + '/';
    for (auto it = owners_.lower_bound(below);
         it != owners_.end() && it->first.compare(0, below.size(), below) == 0; ++it) {
      if (!it->second.empty() && *it->second.begin() < group) return false;
    }
  }
  return true;
}

void PathClaims::Release(std::size_t group) {
  if (group >= keys_.size()) return;
  Drop(group);
}

}  // namespace telvane
