// PathClaims: when an archive group of the pipelined install may start, given what earlier groups
// claim.
#include "engine/PathClaims.h"

#include <gtest/gtest.h>

namespace telvane {
namespace {

TEST(PathClaimsTest, AGroupWaitsForEarlierGroupsThatReachItsPaths) {
  const struct {
    const char* name;
    std::vector<std::string> earlier;
    std::vector<std::string> later;
    bool laterMayStart;  // while the earlier group is unfinished
  } cases[] = {
      {"different files", {"/i/a.bin", "/i/a.bin.tmp"}, {"/i/b.bin", "/i/b.bin.tmp"}, true},
      {"same file", {"/i/a.bin", "/i/shared.txt"}, {"/i/b.bin", "/i/shared.txt"}, false},
      {"same file, other letter case", {"/i/Shared.TXT"}, {"/i/shared.txt"}, false},
      {"same file, other spelling", {"/i/sub/./x.txt"}, {"/i//sub/x.txt"}, false},
      {"folder above", {"/i/sub"}, {"/i/sub/deep/x.txt"}, false},
      {"path below", {"/i/sub/deep/x.txt"}, {"/i/sub/"}, false},
      {"name that only starts alike", {"/i/sub"}, {"/i/sub2/x.txt", "/i/sub.txt"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathClaims claims(2);
    // The later group waits until the earlier one has claimed its paths, whatever they are.
    claims.Claim(1, c.later);
    EXPECT_FALSE(claims.MayStart(1));
    claims.Claim(0, c.earlier);
    EXPECT_TRUE(claims.MayStart(0));
    EXPECT_EQ(claims.MayStart(1), c.laterMayStart);
    claims.Release(0);
    EXPECT_TRUE(claims.MayStart(1));
  }
}

TEST(PathClaimsTest, OnlyEarlierUnfinishedGroupsCount) {
  PathClaims claims(3);
  claims.Claim(0, {"/i/x"});
  claims.Claim(1, {"/i/y"});
  claims.Claim(2, {"/i/x", "/i/y"});
  EXPECT_TRUE(claims.MayStart(0));
  EXPECT_TRUE(claims.MayStart(1));  // a later group's claims never hold an earlier one back
  EXPECT_FALSE(claims.MayStart(2));
  claims.Release(1);
  EXPECT_FALSE(claims.MayStart(2));
  claims.Release(0);
  EXPECT_TRUE(claims.MayStart(2));
}

// Before it is listed, an earlier group holds back only what it can reach: its target folder with
// everything below it, and its staged archive. Once listed, its claims replace that, whether they
// are exactly its file or more.
TEST(PathClaimsTest, AnUnlistedGroupHoldsBackOnlyWhatItCanReach) {
  const std::vector<std::string> reach = {"/i/a", "/i/temp/a/x.bin"};
  const std::vector<std::string> justItsFile = {"/i/a/x.bin", "/i/a/x.bin.tmp", "/i/temp/a/x.bin"};
  std::vector<std::string> withMore = justItsFile;
  withMore.push_back("/i/a/y.bin");
  const struct {
    const char* name;
    std::vector<std::string> later;
    bool beforeListing;      // the later group may start while the earlier one is not listed
    bool listedAsPredicted;  // ... once the earlier one is listed with just its file
    bool listedWithMore;     // ... once it is listed with an entry at /i/a/y.bin too
  } cases[] = {
      {"other folder", {"/i/b/y.bin", "/i/b/y.bin.tmp"}, true, true, true},
      {"same folder", {"/i/a/y.bin", "/i/a/y.bin.tmp"}, false, true, false},
      {"same folder, other letter case", {"/i/A/Y.bin"}, false, true, false},
      {"folder below the earlier's", {"/i/a/sub/z.bin", "/i/a/sub/z.bin.tmp"}, false, true, true},
      {"the earlier's folder itself", {"/i/a"}, false, false, false},
      {"a folder above the earlier's", {"/i"}, false, false, false},
      {"the earlier's staged archive", {"/i/temp/a/x.bin"}, false, false, false},
      {"names that only start alike", {"/i/ab/y.bin", "/i/a.bin"}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool more : {false, true}) {
      PathClaims claims(2);
      claims.Claim(1, c.later);
      EXPECT_FALSE(claims.MayStart(1));  // nothing known of the earlier group yet
      claims.Expect(0, reach);
      EXPECT_FALSE(claims.MayStart(0));  // not listed itself
      EXPECT_EQ(claims.MayStart(1), c.beforeListing);
      claims.Claim(0, more ? withMore : justItsFile);
      EXPECT_TRUE(claims.MayStart(0));
      EXPECT_EQ(claims.MayStart(1), more ? c.listedWithMore : c.listedAsPredicted) << more;
      claims.Release(0);
      EXPECT_TRUE(claims.MayStart(1));
    }
  }
}

// A group that is given what it can reach but is listed and installed late keeps every group
// after it that its folder holds waiting, however many there are, and only those.
TEST(PathClaimsTest, ReachOfAGroupInTheInstallFolderCoversEveryPath) {
  PathClaims claims(3);
  claims.Expect(0, {"/i/", "/i/temp/top.bin"});
  claims.Expect(1, {"/i/data", "/i/temp/data/p.bin"});
  claims.Claim(2, {"/i/data/q.bin", "/i/data/q.bin.tmp", "/i/temp/data/q.bin"});
  EXPECT_FALSE(claims.MayStart(2));
  claims.Claim(0, {"/i/top.bin", "/i/top.bin.tmp", "/i/temp/top.bin"});
  EXPECT_FALSE(claims.MayStart(2));  // group 1 can still reach data/
  claims.Claim(1, {"/i/data/p.bin", "/i/data/p.bin.tmp", "/i/temp/data/p.bin"});
  EXPECT_TRUE(claims.MayStart(2));
}

}  // namespace
}  // namespace telvane
