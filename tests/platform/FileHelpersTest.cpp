/*
 * Checks two small helpers: replacing every occurrence of a text within a string, and testing
 * whether a path exists. The first is driven by a table of strings, the second by files, folders
 * and a link made in a temporary folder.
 */
#include "platform/FileHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace telvane {
namespace {

// The scan goes on behind each replacement. In "abb" the match "ab" becomes "xa" and the remaining
// "b" follows, giving "xab"; the "ab" now in it is left alone. That also lets "." grow into "..."
// without looping.
TEST(ReplaceAllTest, Table) {
  struct Case {
    std::string source, search, replacement, expected;
  } cases[] = {
      {"a\\b\\c", "\\", "/", "a/b/c"},
      {"\\\\server\\share\\", "\\", "/", "//server/share/"},
      {"no match", "\\", "/", "no match"},
      {"", "\\", "/", ""},
      {"aaaa", "aa", "b", "bb"},  // left to right, no overlaps
      {"aaa", "a", "", ""},       // empty replacement removes every occurrence
      {"abab", "ab", "", ""},
      {"abb", "ab", "xa", "xab"},    // a match made with the replacement is not replaced again
      {"x.y", ".", "...", "x...y"},  // longer replacement
      {"%s/%s", "%s", "vorta", "vorta/vorta"},
      {"keep", "", "x", "keep"},  // empty search: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.source, c.search, c.replacement), c.expected)
        << "'" << c.source << "' '" << c.search << "' -> '" << c.replacement << "'";
  }
}

TEST(FileExistsTest, FilesAndDirectoriesExist) {
  test::TempDir dir;
  const std::string file = dir / "file.txt";
  std::ofstream(file) << "x";
  std::filesystem::create_directory(dir / "sub");
  // The target is never created, so the link itself exists while what it points at does not;
  // FileExists follows the link and answers false.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_TRUE(FileExists(file.c_str()));
  EXPECT_TRUE(FileExists((dir / "sub").c_str()));
  EXPECT_TRUE(FileExists(dir.path().c_str()));
  EXPECT_FALSE(FileExists((dir / "missing").c_str()));
  // A path that goes on below a regular file counts as missing.
  EXPECT_FALSE(FileExists((dir / "file.txt/below").c_str()));
  EXPECT_FALSE(FileExists((dir / "dangling").c_str()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(nullptr));
}

}  // namespace
}  // namespace telvane
