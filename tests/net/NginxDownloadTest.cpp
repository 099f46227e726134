// Downloads from a real nginx over HTTPS, trusting only the test CA.
#include <gtest/gtest.h>

#include <memory>

#include "net/DownloadManager.h"
#include "tests/net/NetTestEnvironment.h"
#include "tests/support/NginxProcess.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

TEST(NginxDownloadTest, ChunkedAndSmallFilesArriveWhole) {
  if (!test::NginxProcess::Available()) GTEST_SKIP() << "nginx is not installed";
  test::TempDir root;
  struct Published {
    std::string name;
    std::int64_t size;
    std::string bytes;
  };
  // Sizes run from an empty file and a single byte up to 40 MiB plus 12345 bytes, an uneven
  // length, and exactly 16 MiB, a round one. The name serves both as the path below the server
  // root and as the name of the download item.
  std::vector<Published> published = {
      {"pkg/client.7z", 40 * 1024 * 1024 + 12345, ""},
      {"pkg/readme.txt", 0, ""},
      {"pkg/small1.7z", 1, ""},
      {"pkg/small2.7z", 4096, ""},
      {"pkg/data/small3.7z", 700001, ""},
      {"pkg/exact.7z", 16 * 1024 * 1024, ""},
  };
  std::int64_t total = 0;
  std::uint32_t seed = 40;
  for (Published& file : published) {
    // The seed goes up before each use, from 41 for the first file to 46 for the last, so no two
    // files are built from the same seed.
    file.bytes = test::PatternBytes(static_cast<std::size_t>(file.size), ++seed);
    test::WriteFile(root / file.name, file.bytes);
    total += file.size;
  }
  const auto& ca = test::NetTestEnvironment::Trusted();
  test::NginxProcess nginx(root.path(), ca.cert_file(), ca.key_file());
  ASSERT_TRUE(nginx.ok()) << nginx.error();

  std::vector<DownloadItem> items;
  for (const Published& file : published) {
    items.push_back({nginx.url("/" + file.name), file.name, file.size, ""});
  }
  DownloadManager manager;
  manager.set_chunked(true);
  manager.set_thread_limit(3);
  std::vector<MemoryFile> files;
  ::testing::internal::CaptureStdout();
  manager.download_all(items, files);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(out.find("####"), std::string::npos) << out;
  EXPECT_EQ(out.find("Chunk"), std::string::npos) << out;
  // A wrong count ends the test here, because the loop below uses one index for both vectors; it
  // therefore also requires results in the order of the items.
  ASSERT_EQ(files.size(), published.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(published[i].name);
    EXPECT_TRUE(files[i].ok);
    EXPECT_EQ(files[i].data.size(), published[i].bytes.size());
    // Compared as a bool so that a mismatch does not print megabytes of file data.
    EXPECT_TRUE(std::string(files[i].data.begin(), files[i].data.end()) == published[i].bytes);
  }
  // The six sizes add up to 59436699 bytes; the empty file adds nothing.
  EXPECT_EQ(manager.downloaded(), total);
}

}  // namespace
}  // namespace telvane
