#include "platform/BulkWrite.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/CreateNewFile.h"
#include "tests/support/FileContent.h"
#include "tests/support/RunWithFileSizeLimit.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from one position to the next, so a slice written twice or skipped shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return bytes;
}

// Whatever the stream holds comes first, then the buffer whole, across slice borders.
TEST(BulkWriteTest, WritesBufferedBytesThenTheWholeBuffer) {
  test::TempDir dir;
  const std::size_t mib = std::size_t{1} << 20;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 8 * mib, 8 * mib + 3, 17 * mib}) {
    SCOPED_TRACE(size);
    const fs::path path = dir.path() / "file";
    std::FILE* out = CreateNewFile(path.string());
    ASSERT_NE(out, nullptr);
    ASSERT_GE(std::fputs("head", out), 0);
    const std::string data = Pattern(size);
    EXPECT_EQ(BulkWrite(out, data.data(), data.size()), 0);
    EXPECT_EQ(std::fflush(out), 0);
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_TRUE(test::ReadFile(path) == "head" + data);
  }
}

// A write the system cuts short (the file size limit falls inside a slice) goes on from where it
// stopped; the next write then fails, and that failure is the result.
TEST(BulkWriteTest, ShortWriteGoesOnAndTheFailureIsReported) {
  if (const std::string why = test::FileSizeLimitUnavailable(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  const fs::path path = dir.path() / "file";
  const std::size_t limit = (std::size_t{1} << 20) + 5;
  const std::string data = Pattern(std::size_t{3} << 20);
  const int result = test::RunWithFileSizeLimit(limit, [&] {
    std::FILE* out = CreateNewFile(path.string());
    if (out == nullptr) return 100;
    const int code = BulkWrite(out, data.data(), data.size());
    std::fclose(out);
    return code == EFBIG ? 0 : 101;
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(test::ReadFile(path) == data.substr(0, limit));
}

}  // namespace
}  // namespace telvane
