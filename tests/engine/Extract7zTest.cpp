// Extraction of archives made by the real 7-Zip, the printed lines, the progress arithmetic and
// the refusal of archives that are damaged, undecodable or reach outside the target directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Extract7z.h"
#include "engine/SevenZipExtractor.h"
#include "platform/Md5.h"
#include "platform/NativePath.h"
#include "platform/WideText.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/engine/ExtractionRun.h"
#include "tests/support/RunWithFileSizeLimit.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using test::Extract;
using test::Extraction;
using test::HasLine;
using test::HostCalls;
using test::kFailedLine;
using test::kReasonPrefix;
using test::MakeContent;
using test::ReadFile;
using test::Reason;
using test::Tree;
using test::WriteFile;

struct MethodCase {
  const char* name;
  std::vector<std::string> switches;
  const char* expectMethod;  // must appear in 7zz's method list
};

class Extract7zMethods : public testing::TestWithParam<MethodCase> {};

TEST_P(Extract7zMethods, ExtractsByteForByte) {
  const MethodCase& c = GetParam();
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "x.dll.tmp", MakeContent(300000, 7));
  WriteFile(src / "readme.txt", std::string(5000, 'r'));
  ASSERT_EQ(test::Make7z(dir.path() / "p.7z", {src / "x.dll.tmp", src / "readme.txt"}, c.switches),
            0);
  // Confirms that 7zz really used the wanted codec before anything is extracted. Without this
  // check a switch that 7zz answered with another method would leave the row passing while testing
  // the wrong decoder.
  ASSERT_NE(test::SevenZipMethods(dir.path() / "p.7z").find(c.expectMethod), std::string::npos)
      << test::SevenZipMethods(dir.path() / "p.7z");

  const fs::path out = dir.path() / "out";
  const Extraction e = Extract(dir.path() / "p.7z", out.string());
  EXPECT_EQ(e.result, 0);
  EXPECT_FALSE(HasLine(e, kFailedLine));
  EXPECT_EQ(Tree(out), Tree(src));
  EXPECT_TRUE(HasLine(e, "FileBegin:" + (out / "x.dll.tmp").string()));
  EXPECT_TRUE(HasLine(e, "FileDone:" + (out / "x.dll.tmp").string()));
  // The total is 300000 + 5000 = 305000 bytes, and the last progress line shows done and total
  // equal.
  EXPECT_TRUE(HasLine(e, "305000      305000"));
  ASSERT_EQ(HostCalls().size(), 2u);
  EXPECT_EQ(HostCalls().back().percent, 100);
}

// The extra character in some expected texts keeps similar names apart: "LZMA:" does not match a
// listed "LZMA2:19", and "BCJ " with its blank does not match "BCJ2". A new row needs a unique
// name, because that name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(RealSevenZip, Extract7zMethods,
                         testing::Values(MethodCase{"Lzma", {"-m0=LZMA"}, "LZMA:"},
                                         MethodCase{"Lzma2", {"-m0=LZMA2"}, "LZMA2"},
                                         MethodCase{"Ppmd", {"-m0=PPMd"}, "PPMD"},
                                         MethodCase{"Bcj", {"-mf=BCJ"}, "BCJ "},
                                         MethodCase{"Bcj2", {"-mf=BCJ2"}, "BCJ2"},
                                         MethodCase{"Deflate", {"-m0=Deflate"}, "Deflate"},
                                         MethodCase{"Bzip2", {"-m0=BZip2"}, "BZip2"},
                                         MethodCase{"SolidLzma2", {"-ms=on", "-m0=LZMA2"}, "LZMA2"},
                                         MethodCase{"Stored", {"-m0=Copy"}, "Copy"}),
                         [](const testing::TestParamInfo<MethodCase>& p) {
                           return std::string(p.param.name);
                         });

// Covers entries that carry no data next to those that do: an empty file and folders have no bytes
// to decode, yet must be created, reported and counted. Tree compares regular files only, so the
// empty folder needs its own check.
TEST(Extract7z, SolidArchiveWithFoldersEmptyFileAndChineseNames) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "data" / "a.bin", MakeContent(70000, 1));
  WriteFile(src / "data" / "nested" / "b.bin", MakeContent(120000, 2));
  WriteFile(src / "data" / "empty.dat", "");
  WriteFile(src / "data" / u8"中文目录" / u8"说明.txt", "你好，世界\n");
  fs::create_directories(src / "data" / "emptydir");
  ASSERT_EQ(test::Make7z(dir.path() / "s.7z", {src / "data"}, {"-ms=on"}), 0);

  const fs::path out = dir.path() / "out";
  const Extraction e = Extract(dir.path() / "s.7z", out.string());
  ASSERT_EQ(e.result, 0);
  EXPECT_EQ(Tree(out / "data"), Tree(src / "data"));
  EXPECT_TRUE(fs::is_directory(out / "data" / "emptydir"));
  EXPECT_EQ(fs::file_size(out / "data" / "empty.dat"), 0u);
  EXPECT_TRUE(fs::exists(out / "data" / u8"中文目录" / u8"说明.txt"));
  EXPECT_TRUE(HasLine(e, "DirBegin:" + (out / "data" / "emptydir").string()));
  EXPECT_TRUE(HasLine(e, "FileDone:" + (out / "data" / "emptydir").string()));
  EXPECT_TRUE(
      HasLine(e, "FileBegin:" + NativePath::ToText(out / "data" / u8"中文目录" / u8"说明.txt")));

  // One progress line and one host call per entry; the last reaches the total.
  const std::uint64_t total = 70000 + 120000 + ReadFile(src / u8"data/中文目录/说明.txt").size();
  // The Chinese text is 16 bytes in UTF-8, five characters of three bytes and a line feed, so the
  // line reads 190016 twice with six blanks between.
  const std::string last = std::to_string(total) + "      " + std::to_string(total);
  EXPECT_TRUE(HasLine(e, last));
  EXPECT_EQ(HostCalls().size(), 8u);  // 4 files, 4 folders
  EXPECT_EQ(HostCalls().back().percent, 100);
}

// Uses sizes whose shares are easy to check: after a.txt 10 of 40 bytes are done, 10 * 100 / 40 =
// 25 percent, and after b.txt 40 of 40, 100 percent. The figures are running sums over the
// archive, not sizes of single files.
TEST(Extract7z, ProgressLinesAndPercentages) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "a.txt", std::string(10, 'a'));
  WriteFile(src / "b.txt", std::string(30, 'b'));
  ASSERT_EQ(test::Make7z(dir.path() / "p.7z", {src / "a.txt", src / "b.txt"}, {}), 0);

  const fs::path out = dir.path() / "out";
  const Extraction e = Extract(dir.path() / "p.7z", out.string());
  ASSERT_EQ(e.result, 0);
  std::vector<std::string> progress;
  for (const auto& line : e.lines) {
    // Progress lines are told from the others by their six blanks, which works as long as the
    // temporary folder's path holds no such run.
    if (line.find("      ") != std::string::npos) progress.push_back(line);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"10      40", "40      40"}));
  ASSERT_EQ(HostCalls().size(), 2u);
  EXPECT_EQ(HostCalls()[0].percent, 25);
  EXPECT_EQ(HostCalls()[0].path, (out / "a.txt").string());
  EXPECT_EQ(HostCalls()[1].percent, 100);
  // The per-entry lines come in order: begin, done, progress.
  const std::vector<std::string> expected = {"FileBegin:" + (out / "a.txt").string(),
                                             "FileDone:" + (out / "a.txt").string(),
                                             "10      40",
                                             "FileBegin:" + (out / "b.txt").string(),
                                             "FileDone:" + (out / "b.txt").string(),
                                             "40      40"};
  EXPECT_EQ(e.lines, expected);
}

// Extracts over a target where both names are taken: x.dll.tmp by a longer, read-only file and
// y.dat by a folder that is not empty. Writing in place without truncating would leave the tail of
// the old text, and a plain remove fails on a folder with content.
TEST(Extract7z, ReplacesWhatIsInTheWayAndKeepsTimes) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "x.dll.tmp", "new content");
  WriteFile(src / "y.dat", "file replacing a folder");
  // 400 days back, so a file that merely got the time of extraction would miss the check below by
  // far.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(src / "x.dll.tmp", stamp);
  ASSERT_EQ(test::Make7z(dir.path() / "p.7z", {src / "x.dll.tmp", src / "y.dat"}, {}), 0);

  const fs::path out = dir.path() / "out";
  WriteFile(out / "x.dll.tmp", "old content that is longer than the new one");
  fs::permissions(out / "x.dll.tmp", fs::perms::owner_read);
  WriteFile(out / "y.dat" / "inner.txt", "a folder where the file goes");
  // Given with a trailing slash: no second separator in the lines.
  const Extraction e = Extract(dir.path() / "p.7z", out.string() + "/");
  ASSERT_EQ(e.result, 0);
  EXPECT_EQ(ReadFile(out / "x.dll.tmp"), "new content");
  EXPECT_EQ(ReadFile(out / "y.dat"), "file replacing a folder");
  EXPECT_TRUE(HasLine(e, "FileBegin:" + out.string() + "/x.dll.tmp"));
  const auto restored = fs::last_write_time(out / "x.dll.tmp");
  // Allows less than a second of difference, since the clock's resolution and that of the
  // archive's stored time need not match.
  EXPECT_LT(std::chrono::abs(restored - stamp), std::chrono::seconds(1));
}

// A failed open must be found before the target folder is made. The lines are compared whole, so
// the failure line comes first, the reason second, and nothing else may be printed.
TEST(Extract7z, MissingArchiveCreatesNothing) {
  test::TempDir dir;
  const fs::path out = dir.path() / "out";
  const Extraction e = Extract(dir.path() / "missing.7z", out.string());
  EXPECT_EQ(e.result, 1);
  EXPECT_EQ(e.lines,
            (std::vector<std::string>{kFailedLine, std::string(kReasonPrefix) + "cannot open " +
                                                       (dir.path() / "missing.7z").string() +
                                                       ": No such file or directory"}));
  EXPECT_FALSE(fs::exists(out));

  // Checks the extractor class directly as well, since its result tells an open failure by name,
  // while the plain 1 from Extract7z is also what the damaged and refused archives below give.
  SevenZipExtractor extractor;
  extractor.SetArchivePath(Utf8ToWide((dir.path() / "missing.7z").string()));
  EXPECT_EQ(extractor.ExtractArchive(Utf8ToWide(out.string()), nullptr),
            SevenZipExtractor::kErrorOpenFailed);
}

// Two ways of having no usable index: a text lacks the 7z signature at its start, and half an
// archive keeps the signature but loses the header, which 7-Zip writes after the packed data.
TEST(Extract7z, NotAnArchiveAndTruncatedArchiveFail) {
  test::TempDir dir;
  WriteFile(dir.path() / "text.7z", "this is not an archive at all");
  WriteFile(dir.path() / "src" / "x.bin", MakeContent(200000, 3));
  ASSERT_EQ(test::Make7z(dir.path() / "good.7z", {dir.path() / "src" / "x.bin"}, {}), 0);
  const std::string good = ReadFile(dir.path() / "good.7z");
  WriteFile(dir.path() / "truncated.7z", good.substr(0, good.size() / 2));

  for (const char* name : {"text.7z", "truncated.7z"}) {
    const fs::path out = dir.path() / (std::string("out-") + name);
    const Extraction e = Extract(dir.path() / name, out.string());
    EXPECT_EQ(e.result, 1) << name;
    EXPECT_TRUE(HasLine(e, kFailedLine)) << name;
    // Tree gives an empty map for a folder that does not exist too, so this holds whether or not
    // the target was made.
    EXPECT_TRUE(Tree(out).empty()) << name;
  }
}

TEST(Extract7z, DamagedDataLeavesNoTruncatedFile) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "x.bin", MakeContent(400000, 4));
  ASSERT_EQ(test::Make7z(dir.path() / "good.7z", {src / "x.bin"}, {"-m0=LZMA2"}), 0);
  // The archive must be longer than 40064 bytes for the loop below to stay in range; the noise in
  // MakeContent keeps the packed stream that long. XOR with a value other than 0 changes each of
  // the 64 bytes.
  std::string bytes = ReadFile(dir.path() / "good.7z");
  // Flip bytes inside the packed stream (it starts after the 32-byte signature header).
  for (std::size_t i = 40000; i < 40064; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  WriteFile(dir.path() / "damaged.7z", bytes);

  const fs::path out = dir.path() / "out";
  const Extraction e = Extract(dir.path() / "damaged.7z", out.string());
  EXPECT_EQ(e.result, 1);
  EXPECT_TRUE(HasLine(e, kFailedLine));
  EXPECT_FALSE(Reason(e).empty());  // the decoder's message
  EXPECT_FALSE(fs::exists(out / "x.bin"));
}

struct UnsupportedCase {
  const char* name;
  std::vector<std::string> switches;
};

class Extract7zUnsupported : public testing::TestWithParam<UnsupportedCase> {};

// Each archive is valid but needs something the engine is expected to turn down, so the extraction
// must report failure instead of writing undecoded bytes as content.
TEST_P(Extract7zUnsupported, FailsCleanly) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "x.bin", MakeContent(50000, 5));
  ASSERT_EQ(test::Make7z(dir.path() / "u.7z", {src / "x.bin"}, GetParam().switches), 0);
  const fs::path out = dir.path() / "out";
  const Extraction e = Extract(dir.path() / "u.7z", out.string());
  EXPECT_EQ(e.result, 1);
  EXPECT_TRUE(HasLine(e, kFailedLine));
  EXPECT_TRUE(Tree(out).empty());
}

// The two encrypted rows differ in what can still be read: with AesData the names are plain and
// just the content is encrypted, with AesHeaders the header is encrypted too, so even the list of
// entries is out of reach.
INSTANTIATE_TEST_SUITE_P(RealSevenZip, Extract7zUnsupported,
                         testing::Values(UnsupportedCase{"AesData", {"-pSecret1"}},
                                         UnsupportedCase{"AesHeaders", {"-pSecret1", "-mhe=on"}},
                                         UnsupportedCase{"Arm64Filter", {"-mf=ARM64"}},
                                         UnsupportedCase{"RiscvFilter", {"-mf=RISCV"}}),
                         [](const testing::TestParamInfo<UnsupportedCase>& p) {
                           return std::string(p.param.name);
                         });

// Expected outcome for one crafted archive. outsideFile is where a write that followed the entry
// would land; reason is compared in full, so it must match the printed text after the prefix
// exactly.
struct HostileCase {
  const char* fixture;
  const char* outsideFile;  // must not exist afterwards (relative to the test folder or absolute)
  const char* reason;       // the reason line names the refused entry
};

class Extract7zHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Extract7zHostile, WritesNothingOutsideOrInside) {
  test::TempDir dir;
  // The target lies two levels down, so that "../escaped.txt" from out would land in a, still
  // inside the temporary folder.
  const fs::path out = dir.path() / "a" / "out";
  fs::create_directories(out);
  const HostileCase& c = GetParam();
  const fs::path outside = fs::path(c.outsideFile).is_absolute() ? fs::path(c.outsideFile)
                                                                 : dir.path() / "a" / c.outsideFile;
  // The absolute paths lie outside the temporary folder and outlive a run. A file left there
  // earlier would make the check below fail although this extraction wrote nothing.
  fs::remove(outside);
  const Extraction e =
      Extract(test::FixturePath(std::string("archives/") + c.fixture), out.string());
  EXPECT_EQ(e.result, 1);
  EXPECT_TRUE(HasLine(e, kFailedLine));
  EXPECT_EQ(Reason(e), c.reason);
  EXPECT_FALSE(fs::exists(outside));
  // The archive is refused before its first entry is written.
  EXPECT_TRUE(Tree(out).empty());
  // symlink_status looks at the link itself. Tree and a plain exists follow links, so a link whose
  // target is missing would go unnoticed by them.
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "link")));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Extract7zHostile,
    testing::Values(HostileCase{"traversal.7z", "escaped.txt",
                                "refused entry (outside the target folder): ../escaped.txt"},
                    HostileCase{"backslash.7z", "escaped.txt",
                                "refused entry (outside the target folder): ..\\escaped.txt"},
                    HostileCase{"absolute.7z", "/tmp/telvane-engine-fixture-absolute.txt",
                                "refused entry (outside the target folder): "
                                "/tmp/telvane-engine-fixture-absolute.txt"},
                    HostileCase{"symlink.7z", "/tmp/telvane-engine-fixture-link.txt",
                                "refused entry (link or special file): link"}),
    [](const testing::TestParamInfo<HostileCase>& p) {
      // Cuts at the first dot because GoogleTest accepts only letters, digits and underscores in
      // these names: traversal.7z becomes traversal.
      std::string name = p.param.fixture;
      return name.substr(0, name.find('.'));
    });

// A file entry that names a folder - ".", "./", ".//" (the target itself), "sub/." or "sub/" -
// is refused: clearing the way for it would empty that folder. The archives are made with
// libarchive's writer (7-Zip never stores such names); what the folders hold is left alone.
TEST(Extract7z, FileEntryNamingAFolderLeavesTheFolderAlone) {
  const struct {
    const char* fixture;
    const char* entry;
  } cases[] = {{"dot_entry.7z", "."},
               {"file_dot_slash.7z", "./"},
               {"file_dot_slashes.7z", ".//"},
               {"sub_dot_entry.7z", "sub/."},
               {"file_sub_dot_slash.7z", "sub/./"},
               {"file_sub_slash.7z", "sub/"}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path out = dir.path() / "out";
    WriteFile(out / "keep.txt", "installed earlier");
    WriteFile(out / "sub" / "keep.txt", "installed earlier too");
    const Extraction e =
        Extract(test::FixturePath(std::string("archives/") + c.fixture), out.string());
    EXPECT_EQ(e.result, 1) << c.fixture;
    EXPECT_TRUE(HasLine(e, kFailedLine)) << c.fixture;
    EXPECT_EQ(Reason(e), std::string("refused entry (outside the target folder): ") + c.entry);
    // Comparing the whole map shows both that nothing was removed and that no file was added. For
    // "sub/", emptying the folder first would lose sub/keep.txt.
    EXPECT_EQ(Tree(out),
              (std::map<std::string, std::string>{{"keep.txt", "installed earlier"},
                                                  {"sub/keep.txt", "installed earlier too"}}))
        << c.fixture;
  }
}

// Sizes declared in a crafted header (an entry of 2^62 bytes, a packed stream of 2^62 bytes, both
// with 8 bytes of data) are never allocated: the extraction fails with the decoder's message and
// leaves nothing behind.
TEST(Extract7z, HugeDeclaredSizesFailCleanly) {
  for (const char* fixture : {"huge_unpack_size.7z", "huge_pack_size.7z"}) {
    test::TempDir dir;
    const fs::path out = dir.path() / "out";
    const Extraction e =
        Extract(test::FixturePath(std::string("archives/") + fixture), out.string());
    EXPECT_EQ(e.result, 1) << fixture;
    EXPECT_TRUE(HasLine(e, kFailedLine)) << fixture;
    EXPECT_FALSE(Reason(e).empty()) << fixture;
    EXPECT_TRUE(Tree(out).empty()) << fixture;
  }
}

// Data that does not reach the disk whole - a full file system, or the file size limit - leaves
// no extracted file, so nothing cut off can be moved over the installed one; the reason line
// carries the system's error text.
class Extract7zShortWrite : public testing::Test {
 protected:
  // The content is 1 MiB, four times the 256 KiB that the tests allow, so the write breaks off
  // partway and not at the open. A smaller size or a larger limit could let the extraction
  // succeed.
  void SetUp() override {
    WriteFile(dir_.path() / "src" / "x.dll.tmp", MakeContent(1 << 20, 21));
    ASSERT_EQ(test::Make7z(archive(), {dir_.path() / "src" / "x.dll.tmp"}, {"-m0=LZMA2"}), 0);
  }
  fs::path archive() const { return dir_.path() / "p.7z"; }

  // Shared check after a failed write. The caller must have put x.dll with this exact text into
  // out beforehand; x.dll.tmp is the extracted name, and it must be absent rather than short. why
  // is the system's error text and ends the reason line.
  void ExpectNothingCutOffLeft(const fs::path& out, const Extraction& e, const char* why) {
    EXPECT_EQ(e.result, 1);
    EXPECT_TRUE(HasLine(e, kFailedLine));
    EXPECT_EQ(Reason(e), "cannot write " + (out / "x.dll.tmp").string() + ": " + why);
    EXPECT_FALSE(fs::exists(out / "x.dll.tmp"));
    EXPECT_EQ(ReadFile(out / "x.dll"), "the installed file");
  }

  test::TempDir dir_;
};

TEST_F(Extract7zShortWrite, FullDisk) {
  test::SmallTmpfs disk(dir_.path() / "disk", 256 * 1024);
  // Where the small file system cannot be set up the test is skipped, not failed, so a run without
  // failures does not prove that the full-disk case was tried.
  if (!disk.ok()) GTEST_SKIP() << disk.skip_reason();
  WriteFile(disk.path() / "x.dll", "the installed file");
  // An older file under the extracted name must not survive either: the check wants x.dll.tmp
  // gone, not merely unchanged.
  WriteFile(disk.path() / "x.dll.tmp", "an older extraction");
  const Extraction e = Extract(archive(), disk.path().string());
  ExpectNothingCutOffLeft(disk.path(), e, "No space left on device");
}

TEST_F(Extract7zShortWrite, FileSizeLimit) {
  if (const std::string reason = test::FileSizeLimitUnavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const fs::path out = dir_.path() / "out";
  WriteFile(out / "x.dll", "the installed file");
  Extraction e;
  test::StdoutCapture capture;
  // Calls Extract7z directly instead of through Extract, so that the limit surrounds the
  // extraction alone while the capture is started before it and read after it. The host function
  // is null, so this run adds nothing to HostCalls and does not clear it.
  e.result = test::RunWithFileSizeLimit(256 * 1024, [&] {
    return Extract7z(Utf8ToWide(archive().string()), Utf8ToWide(out.string()), nullptr);
  });
  e.lines = test::SplitLines(capture.Finish());
  ExpectNothingCutOffLeft(out, e, "File too large");
}

}  // namespace
}  // namespace telvane
