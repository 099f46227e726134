// The package builder's output: layout, manifest fields, configuration, compression methods, and
// what it leaves out. (That its output installs byte for byte is shown by the engine's
// end-to-end tests.)
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/DownloadConfig.h"
#include "engine/Extract7z.h"
#include "engine/FileMd5Hex.h"
#include "engine/PackageManifest.h"
#include "platform/WideText.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/support/TempDir.h"
#include "tools/package_builder/PackageBuilder.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// Each test builds a package from three small source files in a temporary folder and reads back
// what landed on disk, mostly with the engine's own manifest parser, configuration parser,
// extractor and digest function. SetUp writes the sources and fills options_; a test adjusts the
// options, calls Build and follows the paths left in result_. Options carry over from one build to
// the next inside a test, so a second build starts from the settings of the first.
class PackageBuilderTest : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_.path() / "src" / "client.exe", test::MakeContent(50000, 1));
    test::WriteFile(dir_.path() / "src" / "bin" / "core.dll", test::MakeContent(20000, 2));
    // The blanks in folder and file name give the manifest a directory that must be
    // percent-encoded in its base URL.
    test::WriteFile(dir_.path() / "src" / "my docs" / "read me.txt", "spaces\n");
    options_.source = (dir_.path() / "src").string();
    options_.output = (dir_.path() / "www").string();
    options_.baseUrl = "https://example.test/pkg";  // the slash is added
  }

  // Starts from an empty result, so a second build in one test cannot show the count, notes or
  // paths of the first. The builder is made anew from options_, so it sees changes made since the
  // last call.
  bool Build(std::string& error) {
    result_ = PackageBuilderResult();
    return PackageBuilder(options_).Build(result_, error);
  }

  test::TempDir dir_;
  PackageBuilderOptions options_;
  PackageBuilderResult result_;
};

TEST_F(PackageBuilderTest, WritesArchivesManifestAndConfiguration) {
  options_.threadCount = 3;
  options_.chunked = true;
  std::string error;
  ASSERT_TRUE(Build(error)) << error;
  EXPECT_EQ(result_.files, 3u);

  std::vector<ManifestEntry> entries;
  ASSERT_TRUE(PackageManifest::Parse(test::ReadFile(result_.manifestPath), entries, error))
      << error;
  ASSERT_EQ(entries.size(), 3u);
  // Sorted by path; directory and name split; digest of the source file; size of the archive.
  EXPECT_EQ(entries[0].path, "bin/core.dll");
  EXPECT_EQ(entries[0].directory, "bin/");
  // The base URL is made of the configured base with its slash, "files/" and the entry's
  // directory; the file name is not part of it.
  EXPECT_EQ(entries[0].baseUrl, "https://example.test/pkg/files/bin/");
  EXPECT_EQ(entries[1].path, "client.exe");
  // A file at the top has an empty directory, not "/", so its base URL ends at "files/".
  EXPECT_EQ(entries[1].directory, "");
  EXPECT_EQ(entries[1].baseUrl, "https://example.test/pkg/files/");
  EXPECT_EQ(entries[2].path, "my docs/read me.txt");
  EXPECT_EQ(entries[2].baseUrl, "https://example.test/pkg/files/my%20docs/");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ManifestEntry& e = entries[i];
    const fs::path source = dir_.path() / "src" / e.path;
    // The archive keeps the relative path and name of its source, with no archive suffix added.
    const fs::path archive = dir_.path() / "www" / "package" / "files" / e.path;
    EXPECT_EQ(e.md5, FileMd5Hex(source.string())) << e.path;
    EXPECT_EQ(e.size, static_cast<std::int64_t>(fs::file_size(archive))) << e.path;
    // One entry: the file's name plus ".tmp", with the file's bytes.
    const fs::path out = dir_.path() / ("x" + std::to_string(i)) / e.path;
    // Each entry is unpacked below a folder of its own, x0/bin for core.dll and x1 for client.exe,
    // so the count below sees only what this archive wrote.
    ASSERT_EQ(
        Extract7z(Utf8ToWide(archive.string()), Utf8ToWide(out.parent_path().string()), nullptr),
        0);
    EXPECT_EQ(test::ReadFile(out.string() + ".tmp"), test::ReadFile(source)) << e.path;
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()),
              1);
  }
  // This test names no compression, so this line pins the default method.
  EXPECT_NE(test::SevenZipMethods(dir_.path() / "www/package/files/client.exe").find("LZMA2"),
            std::string::npos);
  const std::string config = test::ReadFile(result_.configPath);
  // The blanks round the colon are part of the text searched for, so a change in how the JSON is
  // written fails here too.
  EXPECT_NE(config.find("\"downloadthreadcount\" : 3"), std::string::npos) << config;
  EXPECT_NE(config.find("\"enablechunkdownload\" : true"), std::string::npos) << config;
  // No pipelined mode unless asked for.
  EXPECT_EQ(config.find("pipelineworkers"), std::string::npos) << config;
  EXPECT_EQ(result_.configPath,
            (dir_.path() / "www" / "data" / "setupconfig" / "setupdownload.config").string());
}

TEST_F(PackageBuilderTest, WritesThePipelineWorkersWhenGiven) {
  options_.pipelineWorkers = 3;
  std::string error;
  ASSERT_TRUE(Build(error)) << error;
  const DownloadConfig config =
      DownloadConfig::FromResponse(true, test::ReadFile(result_.configPath));
  EXPECT_EQ(config.pipelineWorkers, 3);
  // No thread count is set here, yet the parsed limit must be 4. It differs from the 3 workers, so
  // mixing up the two fields would show.
  EXPECT_EQ(config.threadLimit, 4);
}

TEST_F(PackageBuilderTest, WritesSkipCurrentFilesUnlessTurnedOff) {
  std::string error;
  ASSERT_TRUE(Build(error)) << error;
  EXPECT_TRUE(DownloadConfig::FromResponse(true, test::ReadFile(result_.configPath)).skipCurrentFiles);
  options_.skipCurrentFiles = false;
  options_.output = (dir_.path() / "www-no-skip").string();
  ASSERT_TRUE(Build(error)) << error;
  const std::string config = test::ReadFile(result_.configPath);
  // Turned off means that the key is left out, not written as false, which the parsed value alone
  // could not tell.
  EXPECT_EQ(config.find("skipcurrentfiles"), std::string::npos) << config;
}

TEST_F(PackageBuilderTest, CompressionMethods) {
  const struct {
    const char* method;
    // The colon in "LZMA:" matters: it cannot match "LZMA2", so a build that fell back to the
    // default method would fail.
    const char* shown;  // in 7zz's method list
  } cases[] = {{"lzma1", "LZMA:"},
               {"ppmd", "PPMD"},
               {"bzip2", "BZip2"},
               {"deflate", "Deflate"},
               {"copy", "Copy"}};
  for (const auto& c : cases) {
    options_.compression = c.method;
    options_.output = (dir_.path() / (std::string("www-") + c.method)).string();
    std::string error;
    ASSERT_TRUE(Build(error)) << c.method << ": " << error;
    const fs::path archive = fs::path(options_.output) / "package/files/client.exe";
    EXPECT_NE(test::SevenZipMethods(archive).find(c.shown), std::string::npos) << c.method;
    const fs::path out = dir_.path() / (std::string("out-") + c.method);
    ASSERT_EQ(Extract7z(Utf8ToWide(archive.string()), Utf8ToWide(out.string()), nullptr), 0);
    EXPECT_EQ(FileMd5Hex((out / "client.exe.tmp").string()),
              FileMd5Hex((dir_.path() / "src/client.exe").string()))
        << c.method;
  }
  // An unknown method must fail the build, with its name in the error.
  options_.compression = "zstd";
  std::string error;
  EXPECT_FALSE(Build(error));
  EXPECT_NE(error.find("zstd"), std::string::npos);
}

TEST_F(PackageBuilderTest, LeavesOutLinksAndRefusesMissingInput) {
  std::error_code ec;
  fs::create_symlink(dir_.path() / "src" / "client.exe", dir_.path() / "src" / "link.exe", ec);
  // Making links can need a privilege the test process lacks, so a failure here skips the test
  // instead of failing it.
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  fs::create_directory_symlink(dir_.path() / "src" / "bin", dir_.path() / "src" / "folder-link");
  std::string error;
  ASSERT_TRUE(Build(error)) << error;
  // Still three: neither client.exe nor bin/core.dll is counted a second time through its link.
  // Each of the two links leaves one note.
  EXPECT_EQ(result_.files, 3u);
  EXPECT_EQ(result_.notes.size(), 2u);
  EXPECT_FALSE(fs::exists(dir_.path() / "www/package/files/link.exe"));
  EXPECT_FALSE(fs::exists(dir_.path() / "www/package/files/folder-link"));

  options_.source = (dir_.path() / "nowhere").string();
  EXPECT_FALSE(Build(error));
  // The good source is put back before the base URL is cleared, so the second refusal can only
  // come from the URL.
  options_.source = (dir_.path() / "src").string();
  options_.baseUrl.clear();
  EXPECT_FALSE(Build(error));
}

}  // namespace
}  // namespace telvane
