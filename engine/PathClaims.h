// PathClaims: which archive groups of the pipelined install may be installed now, so that paths
// reached from several archives end as in the sequential order. Each group claims the paths its
// installation may touch (final files, their ".tmp" names, every entry of its archives) once its
// archives are listed. A group may start when every earlier group (in manifest order) has been
// listed and no unfinished earlier group claims the same path, a folder above one of its paths or
// a path below one of them. Paths are compared after lexical normalisation and without regard to
// ASCII case (as a Windows file system would), which can only order more groups than needed.
//
// Not thread-safe: ArchiveQueue calls it under its lock.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace telvane {

class PathClaims {
 public:
  explicit PathClaims(std::size_t groups);

  void Claim(std::size_t group, const std::vector<std::string>& paths);
  bool MayStart(std::size_t group) const;
  void Release(std::size_t group);

  static std::string Key(const std::string& path);

 private:
  bool HeldByEarlier(const std::string& key, std::size_t group) const;

  std::vector<std::vector<std::string>> keys_;           // per group, once claimed
  std::vector<char> claimed_;                            // per group
  std::size_t claimedPrefix_ = 0;                        // groups [0, n) have all claimed
  std::map<std::string, std::set<std::size_t>> owners_;  // key -> unfinished groups claiming it
};

}  // namespace telvane
