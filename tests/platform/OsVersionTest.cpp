/*
 * Checks how a kernel release text is split into major, minor and patch, and that the version
 * reported for the running system agrees with uname.
 */
#include "platform/OsVersion.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>

namespace telvane {
namespace {

TEST(OsVersionTest, ParsesReleaseTexts) {
  struct Case {
    const char* release;
    bool ok;
    unsigned major, minor, patch;
  } cases[] = {
      {"6.1.0-18-amd64", true, 6, 1, 0},
      {"5.15.153.1-microsoft-standard-WSL2", true, 5, 15, 153},
      {"6.8.0-rc3", true, 6, 8, 0},
      {"4.19.0+", true, 4, 19, 0},
      {"5.10", true, 5, 10, 0},
      {"6", true, 6, 0, 0},
      {"6.", true, 6, 0, 0},
      {"10.0.22631", true, 10, 0, 22631},
      {"", false, 0, 0, 0},
      {"v6.1", false, 0, 0, 0},
      {"99999999999.1.1", false, 0, 0, 0},  // does not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    OsVersion v;
    // 77 occurs in no case, so a part the parser leaves alone is noticed: for "6" minor and patch
    // must be set to 0, and a refused text must leave the old value.
    v.major = v.minor = v.patch = 77;
    EXPECT_EQ(ParseOsRelease(c.release, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v.major, c.major);
      EXPECT_EQ(v.minor, c.minor);
      EXPECT_EQ(v.patch, c.patch);
    } else {
      EXPECT_EQ(v.major, 77u) << "untouched on failure";
    }
  }
  OsVersion v;
  EXPECT_FALSE(ParseOsRelease(nullptr, v));
}

TEST(OsVersionTest, RunningKernelMatchesUname) {
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  OsVersion v;
  ASSERT_TRUE(GetOsVersion(v));
  // strtoul stops at the first non-digit, so 6.1.0-18-amd64 gives 6 without going through
  // ParseOsRelease.
  EXPECT_EQ(v.major, std::strtoul(names.release, nullptr, 10));
  EXPECT_GT(v.major, 0u);
}

}  // namespace
}  // namespace telvane
