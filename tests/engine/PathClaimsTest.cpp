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

}  // namespace
}  // namespace telvane
