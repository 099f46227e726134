// PathClaims: which archive groups of the pipelined install may be installed now, so that paths
// reached from several archives end as in the sequential order. Each group claims the paths its
// installation may touch (final files, their ".tmp" names, staged archives, every entry of its
// archives) once its archives are listed. Before that, a group may be given what it can reach at
// most (Expect): its target folders with everything below them, its final files, their ".tmp"
// names and its staged archives, which holds whatever its archives turn out to contain, since no
// entry leaves its target folder. A group may start when every earlier group (in manifest order)
// has been listed or given what it can reach, and no unfinished earlier group claims or can reach
// the same path, a folder above one of its paths or a path below one of them. Paths are compared
// after lexical normalisation and without regard to ASCII case (as a Windows file system would),
// which can only order more groups than needed.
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

  // What an unlisted group can reach at most; a path stands for itself and all below it.
  void Expect(std::size_t group, const std::vector<std::string>& paths);
  // What the listed group may touch; replaces what it was expected to reach.
  void Claim(std::size_t group, const std::vector<std::string>& paths);
  bool MayStart(std::size_t group) const;
  void Release(std::size_t group);

  static std::string Key(const std::string& path);

 private:
  bool HeldByEarlier(const std::string& key, std::size_t group) const;
  void Drop(std::size_t group);
  void Advance();

  std::vector<std::vector<std::string>> keys_;           // per group, once expected or claimed
  std::vector<char> claimed_;                            // per group
  std::vector<char> known_;                              // per group: claimed or expected
  std::size_t knownPrefix_ = 0;                          // groups [0, n) are all known
  std::map<std::string, std::set<std::size_t>> owners_;  // key -> unfinished groups claiming it
};

}  // namespace telvane
