/*
 * Compares the module lookup with two independent sources: dladdr for the load address and the
 * /proc/self/exe link for the path. The directory tests build on the same link and then vary the
 * buffer size around the exact fit.
 */
#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace telvane {
namespace {

std::string SelfExe() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the text is built from the returned length; a failure gives
  // an empty string.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(ModulePathTest, OwnModuleIsTheLoadedObjectHoldingThePlatformCode) {
  // The platform library is linked statically into this test program, so its module is the
  // program itself.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<const void*>(&SelfExe), &info), 0);
  EXPECT_EQ(GetOwnModule(), info.dli_fbase);
  EXPECT_EQ(GetOwnModule(), GetOwnModule());
  EXPECT_EQ(GetModuleFilePath(), SelfExe());
}

TEST(ModulePathTest, DirectoryKeepsTheTrailingSeparator) {
  const std::string exe = SelfExe();
  // The + 1 keeps the slash: for /opt/t/test, rfind gives 6 and the first 7 characters are
  // /opt/t/.
  const std::string expected = exe.substr(0, exe.rfind('/') + 1);
  char buffer[PATH_MAX];
  // Filled with a non-zero byte so that a missing terminator shows up in the comparison.
  std::memset(buffer, 'x', sizeof buffer);
  GetModuleDirectory(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(buffer[std::strlen(buffer) - 1], '/');
}

TEST(ModulePathTest, TooSmallBufferGetsEmptyTextNotATruncatedPath) {
  char exact[PATH_MAX];
  GetModuleDirectory(exact, sizeof exact);
  const std::size_t length = std::strlen(exact);
  ASSERT_GT(length, 1u);

  char buffer[PATH_MAX];
  std::memset(buffer, 'x', sizeof buffer);
  GetModuleDirectory(buffer, length);  // one byte short of the terminator
  EXPECT_STREQ(buffer, "");
  // The smallest size that fits: the text plus its terminator.
  GetModuleDirectory(buffer, length + 1);
  EXPECT_STREQ(buffer, exact);
  GetModuleDirectory(buffer, 0);  // nothing may be written
  EXPECT_STREQ(buffer, exact);
}

}  // namespace
}  // namespace telvane
