/*
 * Checks that a file is replaced as a whole or not at all. Successful writes are read back and
 * compared; failing ones must leave the earlier content in place. Counting the folder's entries
 * afterwards shows whether a temporary file was left over.
 */
#include "platform/WholeFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

TEST(WholeFileTest, WritesAndReplacesWhole) {
  test::TempDir dir;
  const fs::path path = dir.path() / "file";
  // The explicit length keeps the zero byte in the middle; the size, not a terminator, decides how
  // much is written.
  const std::string content("a\0b", 3);
  ASSERT_TRUE(WriteWholeFile(path.string(), content.data(), content.size()));
  EXPECT_EQ(ReadFile(path), content);
  ASSERT_TRUE(WriteWholeFile(path.string(), "new", 3));
  EXPECT_EQ(ReadFile(path), "new");
  ASSERT_TRUE(WriteWholeFile(path.string(), "", 0));
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A failed write leaves the old file as it was and nothing else behind.
TEST(WholeFileTest, FailureKeepsTheOldFile) {
  test::TempDir dir;
  EXPECT_FALSE(WriteWholeFile("", "x", 1));
  EXPECT_FALSE(WriteWholeFile((dir.path() / "missing" / "file").string(), "x", 1));
  // A folder in the way of the final name: the rename fails.
  fs::create_directories(dir.path() / "folder" / "inside");
  EXPECT_FALSE(WriteWholeFile((dir.path() / "folder").string(), "x", 1));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // Root is not bound by permission bits, so the write would succeed and this part is skipped.
  if (geteuid() != 0) {
    const fs::path closed = dir.path() / "closed";
    fs::create_directories(closed);
    std::ofstream(closed / "file") << "old";
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(WriteWholeFile((closed / "file").string(), "new", 3));
    // Write permission must come back, or the folder's content could not be deleted when the test
    // cleans up.
    fs::permissions(closed, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(closed / "file"), "old");
  }
}

}  // namespace
}  // namespace telvane
