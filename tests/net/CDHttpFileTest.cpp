#include "net/CDHttpFile.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/net/NetTestEnvironment.h"
#include "tests/support/OversizedAnswer.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

using test::PackageServerProcess;

class CDHttpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    body_ = test::PatternBytes(300000, 7);
    test::WriteFile(root_ / "pkg/skin.zip", body_);
    server_ = std::make_unique<PackageServerProcess>(root_.path().string());
    ASSERT_TRUE(server_->ok()) << server_->error();
  }

  // A downloader with a short pause between attempts, so retries do not slow the tests.
  std::unique_ptr<CDHttpFile> Downloader(const std::string& url) {
    auto http = std::make_unique<CDHttpFile>();
    http->set_url(url.c_str());
    http->set_retry_pause(std::chrono::milliseconds(20));
    return http;
  }

  test::TempDir root_;
  test::TempDir out_;
  std::string body_;
  std::unique_ptr<PackageServerProcess> server_;
};

TEST_F(CDHttpFileTest, SavesTheBodyInOneRequest) {
  const std::string target = out_ / "skin.zip";
  test::WriteFile(target, std::string(500000, 'o'));  // an older, longer file is replaced
  auto http = Downloader(server_->http_url("/pkg/skin.zip"));
  ASSERT_TRUE(http->download(target)) << http->get_error();
  EXPECT_EQ(http->get_status(), 200);
  EXPECT_TRUE(test::ReadFile(target) == body_);
  EXPECT_EQ(server_->RequestsFor("/pkg/skin.zip").size(), 1u);
}

// The outcome by status: a 404 stops at once and fails, any other completed answer succeeds.
TEST_F(CDHttpFileTest, StatusDecidesWithoutRetry) {
  struct Case {
    std::string faults;
    long status;
    bool result;
    std::string file;
  };
  const Case cases[] = {
      {R"({"/pkg/skin.zip": {"status": 404, "body": "no such skin"}})", 404, false, "no such skin"},
      {R"({"/pkg/skin.zip": {"status": 500, "body": "server trouble"}})", 500, true,
       "server trouble"},
      {R"({"/pkg/skin.zip": {"status": 503, "body": ""}})", 503, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetFaults(c.faults));
    const std::string target = out_ / "skin.zip";
    auto http = Downloader(server_->http_url("/pkg/skin.zip"));
    EXPECT_EQ(http->download(target), c.result);
    EXPECT_EQ(http->get_status(), c.status);
    EXPECT_EQ(test::ReadFile(target), c.file);
    EXPECT_EQ(server_->RequestsFor("/pkg/skin.zip").size(), 1u);
  }
}

// An answer over the bound ends the download at once, in one request: a declared length over it
// before any byte reaches the file, a longer body at the bound. The file then holds no more than
// the bound. An answer of exactly the bound is saved whole.
TEST_F(CDHttpFileTest, AnswerOverTheBoundEndsTheDownloadAtOnce) {
  constexpr std::int64_t kLimit = 200000;
  struct Case {
    std::string fault;
    bool result;
    std::size_t file;  // bytes in the file (at most, when it failed)
  };
  const Case cases[] = {
      {test::OversizedAnswerFault(test::Oversize::kDeclared, kLimit), false, 0},
      {test::OversizedAnswerFault(test::Oversize::kEndless, kLimit), false, kLimit},
      // Without a bound of its own the download takes 1 MiB.
      {R"({"endless": true, "content_length": 200000})", true, kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetFaults(R"({"/pkg/skin.zip": )" + c.fault + "}"));
    const std::string target = out_ / "skin.zip";
    auto http = Downloader(server_->http_url("/pkg/skin.zip"));
    http->set_answer_limit(kLimit);
    EXPECT_EQ(http->download(target), c.result) << http->get_error();
    const auto requests = server_->RequestsFor("/pkg/skin.zip");
    ASSERT_EQ(requests.size(), 1u);
    if (c.result) {
      EXPECT_EQ(test::ReadFile(target).size(), c.file);
      continue;
    }
    EXPECT_TRUE(http->answer_too_large());
    EXPECT_EQ(http->get_status(), 0);
    EXPECT_EQ(http->get_error(), "answer larger than 200000 bytes");
    EXPECT_LE(test::ReadFile(target).size(), c.file);
    EXPECT_LT(requests[0].bytes, kLimit + test::kSocketSlack);
  }
  // The default bound is 1 MiB.
  ASSERT_TRUE(
      server_->SetFaults(R"({"/pkg/skin.zip": {"endless": true, "content_length": 1048577}})"));
  auto http = Downloader(server_->http_url("/pkg/skin.zip"));
  EXPECT_FALSE(http->download(out_ / "skin.zip"));
  EXPECT_EQ(http->get_error(), "answer larger than 1048576 bytes");
}

TEST_F(CDHttpFileTest, FailedTransfersAreTriedThreeTimesOneSecondApart) {
  ASSERT_TRUE(server_->SetFaults(R"({"/pkg/skin.zip": {"close_after": 1000}})"));
  const std::string target = out_ / "skin.zip";
  CDHttpFile http;  // the product's pause
  http.set_url(server_->http_url("/pkg/skin.zip").c_str());
  EXPECT_FALSE(http.download(target));
  EXPECT_EQ(http.get_status(), 0);
  EXPECT_EQ(http.get_error(), curl_easy_strerror(CURLE_PARTIAL_FILE));
  // The file holds what the last attempt wrote.
  EXPECT_TRUE(test::ReadFile(target) == body_.substr(0, 1000));
  const auto requests = server_->RequestsFor("/pkg/skin.zip");
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_GE(requests[i].start_ms - requests[i - 1].start_ms, 1000 - 1);
  }
}

TEST_F(CDHttpFileTest, RetryRewritesTheFileFromItsStart) {
  ASSERT_TRUE(server_->SetFaults(R"({"/pkg/skin.zip": {"close_after": 200000, "times": 2}})"));
  const std::string target = out_ / "skin.zip";
  auto http = Downloader(server_->http_url("/pkg/skin.zip"));
  ASSERT_TRUE(http->download(target)) << http->get_error();
  EXPECT_TRUE(test::ReadFile(target) == body_);
  EXPECT_EQ(server_->RequestsFor("/pkg/skin.zip").size(), 3u);
}

TEST_F(CDHttpFileTest, UnreachableServerFailsAfterThreeAttempts) {
  const std::string target = out_ / "skin.zip";
  auto http = Downloader("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/skin.zip");
  EXPECT_FALSE(http->download(target));
  EXPECT_EQ(http->get_status(), 0);
  EXPECT_EQ(http->get_error(), curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

// A small body sits in the stream's buffer until the close; when that final write fails (disk
// full) the attempt failed, like a short write during the transfer.
TEST_F(CDHttpFileTest, FailedCloseIsAFailedAttempt) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  test::WriteFile(root_ / "pkg/small.txt", "a small skin\n");
  auto http = Downloader(server_->http_url("/pkg/small.txt"));
  EXPECT_FALSE(http->download("/dev/full"));
  EXPECT_EQ(http->get_error(), curl_easy_strerror(CURLE_WRITE_ERROR));
  EXPECT_EQ(server_->RequestsFor("/pkg/small.txt").size(), 3u);
}

TEST_F(CDHttpFileTest, UnwritablePathSendsNoRequest) {
  const std::string target = out_ / "no/such/folder/skin.zip";
  auto http = Downloader(server_->http_url("/pkg/skin.zip"));
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(http->download(target));
  // Each of the three failed opens is followed by the pause (20 ms here).
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(3 * 20));
  EXPECT_FALSE(http->get_error().empty());
  EXPECT_LE(http->get_error().size(), 31u);
  EXPECT_NE(http->get_error(), curl_easy_strerror(CURLE_OK));
  EXPECT_TRUE(server_->RequestsFor("/pkg/skin.zip").empty());
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace telvane
