// Extraction details only Linux files have: stored access and modification times to the
// nanosecond and POSIX permission bits of extracted folders and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/engine/EngineTestFiles.h"
#include "tests/engine/ExtractionRun.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using test::Extract;
using test::Extraction;
using test::ReadFile;
using test::WriteFile;

// With access times stored (7-Zip's -mta=on) both times come back; without, only the modification
// time is set and the access time is the extraction's own.
TEST(Extract7z, RestoresStoredAccessAndModificationTimes) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "a.bin", "content");
  const timespec stored[2] = {{1500000000, 250000000}, {1400000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (src / "a.bin").c_str(), stored, 0), 0);
  ASSERT_EQ(test::Make7z(dir.path() / "with.7z", {src / "a.bin"}, {"-mta=on"}), 0);
  ASSERT_EQ(test::Make7z(dir.path() / "without.7z", {src / "a.bin"}, {"-mta=off"}), 0);

  struct stat st {};
  const fs::path with = dir.path() / "with";
  ASSERT_EQ(Extract(dir.path() / "with.7z", with.string()).result, 0);
  ASSERT_EQ(stat((with / "a.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 250000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);

  const fs::path without = dir.path() / "without";
  ASSERT_EQ(Extract(dir.path() / "without.7z", without.string()).result, 0);
  ASSERT_EQ(stat((without / "a.bin").c_str(), &st), 0);
  EXPECT_GT(st.st_atim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
}

// Directory entries: "." leaves the target folder as it is (a stored 0777 must not open it to
// everyone), an existing folder keeps its permissions, only a folder the extraction makes gets the
// stored ones (owner access always kept).
TEST(Extract7z, DirectoryEntriesChangeOnlyWhatTheyCreate) {
  test::TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directories(out / "existing");
  fs::permissions(out, fs::perms(0750), fs::perm_options::replace);
  fs::permissions(out / "existing", fs::perms(0755), fs::perm_options::replace);
  const Extraction e = Extract(test::FixturePath("archives/dir_modes.7z"), out.string());
  ASSERT_EQ(e.result, 0);
  const auto mode = [](const fs::path& p) {
    return static_cast<int>(fs::status(p).permissions() & fs::perms::mask);
  };
  EXPECT_EQ(mode(out), 0750);
  EXPECT_EQ(mode(out / "existing"), 0755);
  EXPECT_EQ(mode(out / "fresh"), 0705);
  EXPECT_EQ(mode(out / "a.txt"), 0640);
  EXPECT_EQ(ReadFile(out / "a.txt"), "payload\n");
}

// An archive without Unix modes (7-Zip's -mtr=off stores no attributes at all, as archives made on
// Windows carry none of Unix) reads as 0666 / 0777: its files and folders get those bits limited
// by the process umask, and never writable by others whatever the umask.
TEST(Extract7z, EntriesWithoutUnixModesTakeTheUmaskAndAreNeverWorldWritable) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "sub" / "f.txt", "in a folder\n");
  WriteFile(src / "x.bin", "top\n");
  ASSERT_EQ(test::Make7z(dir.path() / "nomode.7z", {src / "sub", src / "x.bin"}, {"-mtr=off"}), 0);
  const auto mode = [](const fs::path& p) {
    return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::mask);
  };
  const struct {
    mode_t mask;
    unsigned file;
    unsigned folder;
  } cases[] = {{0, 0664, 0775}, {022, 0644, 0755}, {027, 0640, 0750}, {077, 0600, 0700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.mask);
    const fs::path out = dir.path() / ("out" + std::to_string(c.mask));
    const mode_t old = umask(c.mask);
    const Extraction e = Extract(dir.path() / "nomode.7z", out.string());
    umask(old);
    ASSERT_EQ(e.result, 0);
    EXPECT_EQ(mode(out / "x.bin"), c.file);
    EXPECT_EQ(mode(out / "sub" / "f.txt"), c.file);
    EXPECT_EQ(mode(out / "sub"), c.folder);
    EXPECT_EQ(ReadFile(out / "sub" / "f.txt"), "in a folder\n");
  }
}

}  // namespace
}  // namespace telvane
