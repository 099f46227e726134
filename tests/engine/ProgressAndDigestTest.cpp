// The 32-bit progress figures (scaling above 2 GiB) and the file digest.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/FileMd5Hex.h"
#include "engine/ProgressUnits.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

TEST(ProgressUnits, ScalesDoneAndTotalTogether) {
  const std::int64_t kGiB = 1LL << 30;
  // Done and total are divided by the same power of 1024, the smallest that brings the total
  // within 2147483647. A total of 2 GiB is one byte over, so it becomes 2097152; 4 TiB is still
  // 4294967296 after one division and needs a second. Division rounds down, so 1023 bytes done
  // become 0.
  const struct {
    std::int64_t done, total;
    std::int32_t expectDone, expectTotal;
  } cases[] = {
      {0, 0, 0, 0},
      {2, 3, 2, 3},
      {2147483647, 2147483647, 2147483647, 2147483647},
      {kGiB, 2 * kGiB, 1048576, 2097152},  // just over the limit: KiB
      {3 * kGiB, 6 * kGiB, 3145728, 6291456},
      {kGiB * 1024 * 3, kGiB * 1024 * 4, 3145728, 4194304},  // 4 TiB: MiB
      {1023, 3 * kGiB, 0, 3145728},
  };
  for (const auto& c : cases) {
    const ProgressUnits units = ProgressUnits::Scale(c.done, c.total);
    EXPECT_EQ(units.done, c.expectDone) << c.done << "/" << c.total;
    EXPECT_EQ(units.total, c.expectTotal) << c.done << "/" << c.total;
  }
  // The percentage survives the scaling.
  const ProgressUnits half = ProgressUnits::Scale(5 * kGiB / 2, 5 * kGiB);
  // 5 GiB scales to 5242880 and its half to 2621440, so 262144000 / 5242880 gives exactly 50.
  EXPECT_EQ(static_cast<std::int64_t>(half.done) * 100 / half.total, 50);
}

TEST(FileMd5Hex, MatchesMd5sumAndKnownDigests) {
  test::TempDir dir;
  // MD5 works on 64-byte blocks: 1024 bytes fill 16 of them, while the last size leaves 17 bytes
  // over.
  const struct {
    const char* name;
    std::string content;
  } files[] = {
      {"empty", ""},
      {"abc", "abc"},
      {"block", std::string(1024, 'x')},
      {"odd", test::MakeContent(1024 * 1024 * 3 + 17, 9)},
  };
  for (const auto& f : files) {
    const std::string path = dir / f.name;
    test::WriteFile(path, f.content);
    std::string output;
    ASSERT_EQ(test::ChildProcess::Run({"md5sum", path}, &output), 0);
    // md5sum prints the 32 hex digits first, then the file name, which is cut off here.
    EXPECT_EQ(FileMd5Hex(path), output.substr(0, 32)) << f.name;
  }
  // These fixed digests do not depend on md5sum; they reuse files the loop wrote.
  EXPECT_EQ(FileMd5Hex(dir / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(FileMd5Hex(dir / "abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FileMd5Hex(dir / "missing"), "");
  EXPECT_EQ(FileMd5Hex(dir.path().string()), "");  // a folder is not a file's bytes
}

}  // namespace
}  // namespace telvane
