/*
 * Exercises the package path from server to disk: download_all turns DownloadItem entries into
 * MemoryFile results at the same positions, and write_all stores the good ones. The download tests
 * publish files on a server process, describe faults as JSON, run a batch with standard output
 * captured, and then compare bytes, printed lines, the byte counter and the server's request log.
 * That log is what shows ranges, retries, connection reuse and concurrency. The write_all tests
 * need no server: they build MemoryFile values by hand and look at what is on disk afterwards.
 */
#include "net/DownloadManager.h"

#include "net/CDownLoadToMemory.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/Md5.h"
#include "tests/net/NetTestEnvironment.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/RunWithFileSizeLimit.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

using test::PackageServerProcess;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kMiB = 1024 * 1024;
// The size of one range, 16777216 bytes. A file of exactly this size still goes as a single
// request; one byte more makes two.
constexpr std::int64_t kChunk = 16 * kMiB;

// One manager serves a whole test, so settings such as the thread limit and chunking stay in force
// from one batch to the next. Tests that loop over different settings set them again in each
// round.
class DownloadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<PackageServerProcess>(
        root_.path().string(), test::NetTestEnvironment::Trusted().cert_file(),
        test::NetTestEnvironment::Trusted().key_file());
    ASSERT_TRUE(server_->ok()) << server_->error();
    // A pause of 20 ms and a low-speed window of 1 s keep the many failing downloads short. The
    // default pause has a test of its own, which builds a separate manager.
    manager_.set_retry_pause(std::chrono::milliseconds(20));
    manager_.set_low_speed_time(1);
  }

  // Puts a package file of `size` bytes on the server; returns its bytes.
  std::string Publish(const std::string& name, std::int64_t size, std::uint32_t seed = 1) {
    std::string bytes = test::PatternBytes(static_cast<std::size_t>(size), seed);
    test::WriteFile(root_ / name, bytes);
    // Kept for later comparison; publishing a name again replaces both the file and this entry.
    published_[name] = bytes;
    return bytes;
  }

  DownloadItem Item(const std::string& name, std::int64_t size, bool https = false) {
    // The size is given apart from Publish, so a test can declare a length that differs from the
    // served file. The md5 is only a label, not a digest: downloads with it are expected to
    // succeed, so this stage carries the value along without checking it.
    DownloadItem item;
    item.url = https ? server_->https_url("/" + name) : server_->http_url("/" + name);
    item.path = "files/" + name;
    item.size = size;
    item.md5 = "md5-of-" + name;
    return item;
  }

  // download_all with its standard output captured.
  std::string DownloadAll(const std::vector<DownloadItem>& items, std::vector<MemoryFile>& files) {
    ::testing::internal::CaptureStdout();
    // Tests read the files and the captured text straight after this call, so all work of the
    // batch must be done when it returns. The text is the whole output of the batch, which lets
    // tests compare it exactly.
    manager_.download_all(items, files);
    return ::testing::internal::GetCapturedStdout();
  }

  std::vector<std::string> Ranges(const std::string& name) {
    std::vector<std::string> ranges;
    for (const auto& request : server_->RequestsFor("/" + name)) ranges.push_back(request.range);
    // Ranges may arrive in any order, so they are sorted, as text and not by offset. For the
    // offsets used here, 0, 16777216 and 33554432, both orders agree. Repeated ranges stay in the
    // list, which lets a caller count attempts.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
  }

  test::TempDir root_;
  std::unique_ptr<PackageServerProcess> server_;
  std::map<std::string, std::string> published_;
  DownloadManager manager_;
};

TEST_F(DownloadManagerTest, DownloadsEveryFileAndCountsItsBytes) {
  // The list includes an empty file, which must succeed like the others, and one of a few MiB that
  // is still below the range size.
  const std::vector<std::int64_t> sizes = {1, 1000, 0, 3 * kMiB + 7, 65536};
  std::vector<DownloadItem> items;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string name = "pkg/file" + std::to_string(i) + ".7z";
    Publish(name, sizes[i], static_cast<std::uint32_t>(i + 1));
    items.push_back(Item(name, sizes[i]));
    total += sizes[i];
  }
  std::vector<MemoryFile> files;
  const std::string out = DownloadAll(items, files);

  // The results match the items by position, whatever order the downloads finished in, and carry
  // the path and md5 of their item.
  ASSERT_EQ(files.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].url);
    EXPECT_TRUE(files[i].ok);
    EXPECT_EQ(files[i].path, items[i].path);
    EXPECT_EQ(files[i].md5, items[i].md5);
    const std::string& expected = published_["pkg/file" + std::to_string(i) + ".7z"];
    EXPECT_TRUE(std::string(files[i].data.begin(), files[i].data.end()) == expected);
    EXPECT_THAT(out, HasSubstr("begin download " + items[i].url + "\n"));
  }
  EXPECT_EQ(manager_.downloaded(), total);
  EXPECT_THAT(out, Not(HasSubstr("####")));
  // Chunking was not switched on, so no request may carry a Range header.
  for (const auto& request : server_->Requests()) EXPECT_EQ(request.range, "");
}

// With every answer held back `kHold` ms, the server's start times show how many files ran at
// once: under a limit of n no n + 1 requests can start within one hold time.
TEST_F(DownloadManagerTest, ThreadLimitBoundsConcurrentFiles) {
  constexpr int kFiles = 6;
  constexpr std::int64_t kHold = 500;
  struct Case {
    int limit;
    int at_once;  // files expected to run together
  };
  // -1 means no limit, so all six files run together. 0 is treated like 1: one file at a time, not
  // none and not unlimited.
  const Case cases[] = {{-1, kFiles}, {1, 1}, {0, 1}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    // Removes the log of the previous limit, whose start times would otherwise be mixed in with
    // these.
    ASSERT_TRUE(server_->Reset());
    std::string faults = "{";
    std::vector<DownloadItem> items;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      Publish(name, 100 + i);
      items.push_back(Item(name, 100 + i));
      // Builds one JSON object with an entry per file; the comma goes before each entry but the
      // first.
      faults += std::string(i ? "," : "") + "\"/" + name +
                "\": {\"delay_ms\": " + std::to_string(kHold) + "}";
    }
    ASSERT_TRUE(server_->SetFaults(faults + "}"));
    manager_.set_thread_limit(c.limit);
    std::vector<MemoryFile> files;
    DownloadAll(items, files);
    for (const MemoryFile& file : files) EXPECT_TRUE(file.ok);

    const auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kFiles));
    std::vector<std::int64_t> starts;
    for (const auto& request : requests) starts.push_back(request.start_ms);
    // Sorted because parallel requests need not be logged in the order in which they started.
    std::sort(starts.begin(), starts.end());
    // No more than at_once start within one hold time ...
    for (std::size_t i = 0; i + c.at_once < starts.size(); ++i) {
      EXPECT_GE(starts[i + c.at_once] - starts[i], kHold - 1);
    }
    // ... and the first at_once did start together.
    EXPECT_LT(starts[c.at_once - 1] - starts[0], kHold);
    if (c.at_once == 1) {
      // With one file at a time, the server must also see the files in the order of the list.
      for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(requests[i].path, "/f" + std::to_string(i) + ".bin");
    }
  }
}

// Chunking splits only files above 16 MiB, into 16 MiB ranges, and joins them in order.
// A download thread's next file goes over a connection an earlier file opened: many small files
// on a few threads need no more connections than threads, over HTTP and over HTTPS.
TEST_F(DownloadManagerTest, SmallFilesReuseTheConnectionsOfEarlierFiles) {
  constexpr int kFiles = 40;
  constexpr int kThreads = 4;
  for (const bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    // Each scheme starts with an empty log, so the connections of the HTTP round are not counted
    // in the HTTPS round.
    ASSERT_TRUE(server_->Reset());
    std::vector<DownloadItem> items;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "small" + std::to_string(i) + ".bin";
      Publish(name, 2048, static_cast<std::uint32_t>(i));
      items.push_back(Item(name, 2048, https));
    }
    manager_.set_thread_limit(kThreads);
    std::vector<MemoryFile> files;
    DownloadAll(items, files);
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_TRUE(files[i].ok) << i;
      EXPECT_TRUE(std::string(files[i].data.begin(), files[i].data.end()) ==
                  published_["small" + std::to_string(i) + ".bin"]);
    }
    // Counts requests by the connection they came in on. Forty requests over at most four
    // connections means that a thread keeps its connection from file to file; fewer than four is
    // fine, because a fast thread may take more files.
    std::map<std::string, int> perConnection;
    int requests = 0;
    for (const auto& request : server_->Requests()) {
      // rfind with position 0 only tests whether the path starts with /small; other paths are left
      // out of the count.
      if (request.path.rfind("/small", 0) != 0) continue;
      ++requests;
      ++perConnection[request.connection];
    }
    EXPECT_EQ(requests, kFiles);
    EXPECT_LE(perConnection.size(), static_cast<std::size_t>(kThreads))
        << "each request opened its own connection";
  }
}

TEST_F(DownloadManagerTest, ChunkedFilesGoAsSixteenMebibyteRanges) {
  struct Case {
    std::int64_t size;
    bool chunked;
    std::vector<std::string> ranges;
  };
  // The end of a range is inclusive, so the single byte left over from kChunk + 1 is asked for as
  // 16777216-16777216. The last row has 33554437 bytes: two full ranges and one of five bytes,
  // ending at 33554436. An empty string stands for a request without a Range header.
  const Case cases[] = {
      {kChunk, true, {""}},
      {kChunk + 1, true, {"bytes=0-16777215", "bytes=16777216-16777216"}},
      {kChunk + 1, false, {""}},
      {2 * kChunk + 5,
       true,
       {"bytes=0-16777215", "bytes=16777216-33554431", "bytes=33554432-33554436"}},
  };
  std::uint32_t seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : " whole"));
    ASSERT_TRUE(server_->Reset());
    // A new seed for each row, so bytes left from the row before are not mistaken for the right
    // answer.
    const std::string bytes = Publish("big.7z", c.size, ++seed);
    // Set in each round because the manager keeps the setting, and the third row needs it off
    // after two rows with it on.
    manager_.set_chunked(c.chunked);
    std::vector<MemoryFile> files;
    const std::string out = DownloadAll({Item("big.7z", c.size)}, files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ok);
    EXPECT_EQ(files[0].data.size(), static_cast<std::size_t>(c.size));
    EXPECT_TRUE(std::string(files[0].data.begin(), files[0].data.end()) == bytes);
    EXPECT_EQ(manager_.downloaded(), c.size);
    EXPECT_EQ(Ranges("big.7z"), c.ranges);
    EXPECT_THAT(out, Not(HasSubstr("####")));
  }
}

// Whole-file faults: each ends with an empty, failed file, the failure line and no bytes
// counted; `requests` tells whether the fault cost one attempt or all three.
TEST_F(DownloadManagerTest, WholeFileFaultsFailTheFile) {
  const std::int64_t size = 200000;
  struct Case {
    std::string name;
    std::string faults;
    std::int64_t item_size;
    std::size_t requests;
  };
  // Error statuses, broken transfers and answers longer than expected cost three requests. An
  // answer that completes with status 200 but is too short costs one, as with 1000 bytes declared
  // or 200000 served where 200001 were expected. The page "12345" for a 5-byte file shows that a
  // matching length does not make up for the status.
  const Case cases[] = {
      {"404 page shorter than the file", R"({"/f.bin": {"status": 404, "body": "gone"}})", size, 3},
      {"500 page", R"({"/f.bin": {"status": 500, "body": "trouble"}})", size, 3},
      {"503 without a body", R"({"/f.bin": {"status": 503, "body": ""}})", size, 3},
      {"error page longer than the file", R"({"/f.bin": {"status": 404, "body": "not here"}})", 3,
       3},
      {"error page exactly the file's length", R"({"/f.bin": {"status": 500, "body": "12345"}})", 5,
       3},
      {"dropped connection", R"({"/f.bin": {"close_after": 70000}})", size, 3},
      {"stall", R"({"/f.bin": {"stall_after": 1000}})", size, 3},
      {"declared longer than sent", R"({"/f.bin": {"content_length": 200100}})", size, 3},
      {"declared shorter than the file", R"({"/f.bin": {"content_length": 1000}})", size, 1},
      {"server sends more than expected", "{}", size - 1, 3},
      {"server sends less than expected", "{}", size + 1, 1},
  };
  Publish("f.bin", size);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetFaults(c.faults));
    std::vector<MemoryFile> files;
    const DownloadItem item = Item("f.bin", c.item_size);
    // The captured text must be exactly two lines, so the separate attempts print nothing of their
    // own.
    const std::string out = DownloadAll({item}, files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_FALSE(files[0].ok);
    // Bytes from a broken attempt, such as the 70000 before the dropped connection, must not be
    // left in the result.
    EXPECT_TRUE(files[0].data.empty());
    EXPECT_EQ(manager_.downloaded(), 0);
    EXPECT_EQ(out,
              "begin download " + item.url + "\n#### file down load failed " + item.url + "\n");
    EXPECT_EQ(server_->RequestsFor("/f.bin").size(), c.requests);
  }
}

// A server error is a failed attempt: a passing 500/503 costs one attempt whatever its body, and
// the retry brings the file. Before, a short error page ended a whole file at its first request.
TEST_F(DownloadManagerTest, PassingServerErrorsAreRetried) {
  const std::int64_t big = kChunk + 1000;
  // The second range of a file of kChunk + 1000 bytes: it starts at 16777216 and its last byte is
  // 16778215, 1000 bytes in all.
  const std::string range = "bytes=16777216-16778215";
  struct Case {
    std::string name;
    std::string faults;
    std::int64_t size;
    std::size_t requests;
  };
  // The times field says how often the fault strikes, and the request count is those failures plus
  // the good attempt. The redirect row counts requests for /f.bin only: one that was sent on to
  // the 500 and one that got the file. The range row has three: one for the first range, two for
  // the second.
  const Case cases[] = {
      {"503 with a short page", R"({"/f.bin": {"status": 503, "body": "busy", "times": 1}})",
       200000, 2},
      {"500 with a page longer than the file",
       R"({"/f.bin": {"status": 500, "body": ")" + std::string(300, 'e') + R"(", "times": 2}})",
       200, 3},
      {"503 without a body on an empty file",
       R"({"/f.bin": {"status": 503, "body": "", "times": 1}})", 0, 2},
      {"redirect to a 500", R"({"/f.bin": {"redirect_to": "/err.bin", "times": 1},
          "/err.bin": {"status": 500, "body": "x"}})",
       3000, 2},
      {"503 on a range",
       R"({"/f.bin": {"only_range": ")" + range + R"(", "status": 503, "body": "x", "times": 1}})",
       big, 3},
  };
  // Set once for all rows; only the last file is large enough to be split.
  manager_.set_chunked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->Reset());
    const std::string bytes = Publish("f.bin", c.size, static_cast<std::uint32_t>(c.size));
    ASSERT_TRUE(server_->SetFaults(c.faults));
    std::vector<MemoryFile> files;
    const std::string out = DownloadAll({Item("f.bin", c.size)}, files);
    EXPECT_TRUE(files[0].ok);
    EXPECT_TRUE(std::string(files[0].data.begin(), files[0].data.end()) == bytes);
    EXPECT_EQ(manager_.downloaded(), c.size);
    EXPECT_EQ(server_->RequestsFor("/f.bin").size(), c.requests);
    // A recovered download must look like a plain success, so the failed attempts leave no line in
    // the output.
    EXPECT_THAT(out, Not(HasSubstr("failed")));
  }
}

// The loader's error text names the status of an attempt refused for it.
TEST_F(DownloadManagerTest, ErrorTextNamesTheRefusedStatus) {
  Publish("f.bin", 5000);
  ASSERT_TRUE(server_->SetFaults(R"({"/f.bin": {"status": 503, "body": "busy"}})"));
  // Uses the loader directly, because download_all gives its caller only the ok flag and printed
  // lines, not the error text.
  CDownLoadToMemory loader;
  loader.set_retry_pause(std::chrono::milliseconds(1));
  MemoryFile file;
  EXPECT_FALSE(loader.download(Item("f.bin", 5000), file));
  EXPECT_TRUE(file.data.empty());
  EXPECT_EQ(loader.get_error(), "HTTP status 503");
  // The fault has no times field and so never passes: all three attempts are used, and the text
  // names the status they were refused for.
  EXPECT_EQ(server_->RequestsFor("/f.bin").size(), 3u);
}

TEST_F(DownloadManagerTest, UnreachableServersFailTheirFiles) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/a.bin";
  const char* unresolvable = "http://no-such-host.invalid/a.bin";
  // One address refuses the connection and the other fails at the name lookup. The caller sees the
  // same two lines in both cases.
  for (const std::string& url : {refused, std::string(unresolvable)}) {
    SCOPED_TRACE(url);
    DownloadItem item{url, "a.bin", 0, ""};  // even an empty file needs its transfer to succeed
    std::vector<MemoryFile> files;
    const std::string out = DownloadAll({item}, files);
    EXPECT_FALSE(files[0].ok);
    EXPECT_EQ(out, "begin download " + url + "\n#### file down load failed " + url + "\n");
  }
}

TEST_F(DownloadManagerTest, UntrustedCertificateFailsTheFile) {
  test::TempDir other_root;
  test::WriteFile(other_root / "a.bin", "abc");
  PackageServerProcess impostor(other_root.path().string(),
                                test::NetTestEnvironment::Untrusted().cert_file(),
                                test::NetTestEnvironment::Untrusted().key_file());
  ASSERT_TRUE(impostor.ok()) << impostor.error();
  // The declared size matches the impostor's file, so the certificate is the only reason for the
  // failure. Its empty log shows that no attempt got as far as sending a request.
  DownloadItem item{impostor.https_url("/a.bin"), "a.bin", 3, ""};
  std::vector<MemoryFile> files;
  const std::string out = DownloadAll({item}, files);
  EXPECT_FALSE(files[0].ok);
  EXPECT_THAT(out, HasSubstr("#### file down load failed " + item.url + "\n"));
  EXPECT_TRUE(impostor.Requests().empty());
}

TEST_F(DownloadManagerTest, HttpsDownloadWithTheDeploymentCa) {
  // One full range and one of 4096 bytes, so joining ranges is also covered over TLS.
  const std::string bytes = Publish("s.bin", kChunk + 4096);
  manager_.set_chunked(true);
  std::vector<MemoryFile> files;
  DownloadAll({Item("s.bin", kChunk + 4096, true)}, files);
  EXPECT_TRUE(files[0].ok);
  EXPECT_TRUE(std::string(files[0].data.begin(), files[0].data.end()) == bytes);
}

TEST_F(DownloadManagerTest, AFailedFileDoesNotStopTheOthers) {
  Publish("good1.bin", 5000, 1);
  Publish("good2.bin", 7000, 2);
  // With one file at a time the output has a fixed order, so it can be compared as one text: the
  // failure line must come right after the start line of its own file and before the third file
  // begins.
  manager_.set_thread_limit(1);
  const std::vector<DownloadItem> items = {Item("good1.bin", 5000), Item("missing.bin", 5000),
                                           Item("good2.bin", 7000)};
  std::vector<MemoryFile> files;
  const std::string out = DownloadAll(items, files);
  EXPECT_TRUE(files[0].ok);
  EXPECT_FALSE(files[1].ok);
  EXPECT_TRUE(files[2].ok);
  // 5000 + 7000: the failed file adds nothing.
  EXPECT_EQ(manager_.downloaded(), 12000);
  EXPECT_EQ(out, "begin download " + items[0].url + "\nbegin download " + items[1].url +
                     "\n#### file down load failed " + items[1].url + "\nbegin download " +
                     items[2].url + "\n");
}

// Range faults: a range that never arrives right fails the whole file after three attempts,
// even when every other range succeeded.
TEST_F(DownloadManagerTest, RangeFaultsFailTheWholeFile) {
  // Makes two ranges, the second only 1000 bytes long, which is also the length of the 404 page in
  // the last row.
  const std::int64_t size = kChunk + 1000;
  const std::string first = "bytes=0-16777215";
  const std::string second = "bytes=16777216-16778215";
  struct Case {
    std::string name;
    std::string faults;
    std::string failed_chunk;
    std::map<std::string, std::size_t> attempts;
  };
  // A range that arrived is not fetched again while the other is retried, and a failing first
  // range does not keep the second from being fetched. A range answered with 10 bytes is tried
  // three times, unlike a whole file that comes up short. When the server ignores ranges both
  // fail, yet only the first is named in the output.
  const Case cases[] = {
      {"second range answers 500",
       R"({"/c.bin": {"only_range": ")" + second + R"(", "status": 500, "body": "x"}})",
       "16777216-16778215",
       {{first, 1}, {second, 3}}},
      {"first range dropped",
       R"({"/c.bin": {"only_range": ")" + first + R"(", "close_after": 100000}})",
       "0-16777215",
       {{first, 3}, {second, 1}}},
      {"second range short",
       R"({"/c.bin": {"only_range": ")" + second + R"(", "content_length": 10}})",
       "16777216-16778215",
       {{first, 1}, {second, 3}}},
      {"range ignored",
       R"({"/c.bin": {"ignore_range": true}})",
       "0-16777215",
       {{first, 3}, {second, 3}}},
      {"second range answers 404 with exactly its length",
       R"({"/c.bin": {"only_range": ")" + second + R"(", "status": 404, "body": ")" +
           std::string(1000, 'e') + R"("}})",
       "16777216-16778215",
       {{first, 1}, {second, 3}}},
  };
  Publish("c.bin", size);
  manager_.set_chunked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetFaults(c.faults));
    const DownloadItem item = Item("c.bin", size);
    std::vector<MemoryFile> files;
    const std::string out = DownloadAll({item}, files);
    EXPECT_FALSE(files[0].ok);
    // A range that did arrive must not survive in the result; the caller gets an empty file and
    // not one with a gap.
    EXPECT_TRUE(files[0].data.empty());
    EXPECT_EQ(manager_.downloaded(), 0);
    EXPECT_EQ(out, "begin download " + item.url + "\nChunk " +
                       c.failed_chunk.substr(0, c.failed_chunk.find('-')) + "-" +
                       c.failed_chunk.substr(c.failed_chunk.find('-') + 1) +
                       " failed after retries\n#### file down load failed " + item.url + "\n");
    std::map<std::string, std::size_t> attempts;
    // Counts how often each range was asked for; the empty starting value of a new map entry is 0.
    for (const std::string& range : Ranges("c.bin")) ++attempts[range];
    EXPECT_EQ(attempts, c.attempts);
  }
}

// With the product's settings a failing whole file and a failing range are each tried three
// times, one second apart.
TEST_F(DownloadManagerTest, AttemptsAreOneSecondApartByDefault) {
  const std::int64_t size = kChunk + 1000;
  Publish("w.bin", 5000);
  Publish("c.bin", size);
  ASSERT_TRUE(server_->SetFaults(R"({"/w.bin": {"close_after": 100},
      "/c.bin": {"only_range": "bytes=16777216-16778215", "close_after": 100}})"));
  DownloadManager manager;  // the product's pause and low-speed window
  manager.set_chunked(true);
  std::vector<MemoryFile> files;
  ::testing::internal::CaptureStdout();
  // Both items fail in one batch: w.bin as a whole file and c.bin through its second range, while
  // its first range is served normally.
  manager.download_all({Item("w.bin", 5000), Item("c.bin", size)}, files);
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(files[0].ok);
  EXPECT_FALSE(files[1].ok);
  for (const std::string& range : {std::string(""), std::string("bytes=16777216-16778215")}) {
    SCOPED_TRACE("range '" + range + "'");
    std::vector<std::int64_t> starts;
    for (const auto& request : server_->Requests()) {
      // An empty range picks out the requests for w.bin, since c.bin is asked for only in ranges.
      // The other value picks out the failing part of c.bin.
      if (request.range == range) starts.push_back(request.start_ms);
    }
    ASSERT_EQ(starts.size(), 3u);
    std::sort(starts.begin(), starts.end());
    // Measured from start to start, so the time of the failed attempt counts too and the gap can
    // only be longer than the pause. The 1 ms allowed covers rounding.
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 1000 - 1);
  }
}

TEST_F(DownloadManagerTest, RangeRetryRecovers) {
  const std::int64_t size = kChunk + 1000;
  const std::string bytes = Publish("c.bin", size);
  ASSERT_TRUE(server_->SetFaults(
      R"({"/c.bin": {"only_range": "bytes=0-16777215", "close_after": 5000000, "times": 2}})"));
  manager_.set_chunked(true);
  std::vector<MemoryFile> files;
  const std::string out = DownloadAll({Item("c.bin", size)}, files);
  EXPECT_TRUE(files[0].ok);
  EXPECT_TRUE(std::string(files[0].data.begin(), files[0].data.end()) == bytes);
  // Two dropped attempts and a good one for the first range, plus one request for the second. The
  // byte comparison above also shows that the 5000000 bytes of a dropped attempt do not shift or
  // spoil what the retry brings.
  EXPECT_EQ(server_->RequestsFor("/c.bin").size(), 4u);
  EXPECT_THAT(out, Not(HasSubstr("failed")));
}

// Package transfers have no whole-transfer limit: a slow file that keeps flowing for longer than
// 10 s arrives, and a pause shorter than the low-speed window is waited out.
TEST_F(DownloadManagerTest, SlowButFlowingFilesArrive) {
  const std::int64_t size = 12 * 65536;
  const std::string slow = Publish("slow.bin", size, 3);
  const std::string paused = Publish("paused.bin", 300000, 4);
  ASSERT_TRUE(server_->SetFaults(R"({"/slow.bin": {"pace_ms": 1000},
                                     "/paused.bin": {"stall_after": 100000, "stall_ms": 1000}})"));
  // Raised from the 1 s of the fixture, so the pause of 1000 ms in paused.bin lies well inside the
  // window.
  manager_.set_low_speed_time(3);
  std::vector<MemoryFile> files;
  DownloadAll({Item("slow.bin", size), Item("paused.bin", 300000)}, files);
  EXPECT_TRUE(files[0].ok);
  EXPECT_TRUE(files[1].ok);
  EXPECT_TRUE(std::string(files[0].data.begin(), files[0].data.end()) == slow);
  EXPECT_TRUE(std::string(files[1].data.begin(), files[1].data.end()) == paused);
  // One request per file: both arrived at the first attempt, and a retry after an early abort
  // would show up here.
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST_F(DownloadManagerTest, CounterRestartsAndGrowsByWholeFiles) {
  Publish("a.bin", 1000);
  Publish("b.bin", 3000);
  std::vector<MemoryFile> files;
  DownloadAll({Item("a.bin", 1000), Item("b.bin", 3000)}, files);
  EXPECT_EQ(manager_.downloaded(), 4000);

  // Polled from another thread while files arrive, it only ever shows sums of whole files.
  ASSERT_TRUE(server_->SetFaults(R"({"/b.bin": {"delay_ms": 200}})"));
  std::atomic<bool> done{false};
  // Filled by the poller alone and read here only after join, so it needs no lock.
  std::vector<std::int64_t> seen;
  // Nothing between here and join may leave the function early, as a failed ASSERT would:
  // destroying a thread that is still joinable ends the program.
  std::thread poller([&] {
    while (!done.load()) {
      seen.push_back(manager_.downloaded());
      std::this_thread::yield();
    }
  });
  // The poller already runs before this batch starts, so it may still see the 4000 of the first
  // one. After that come 0 and then 3000 once b.bin is complete; missing.bin never adds anything.
  // A value such as 1500 would mean that bytes of unfinished files are counted.
  DownloadAll({Item("b.bin", 3000), Item("missing.bin", 10)}, files);
  done = true;
  poller.join();
  EXPECT_EQ(manager_.downloaded(), 3000);
  for (std::int64_t value : seen)
    EXPECT_TRUE(value == 0 || value == 3000 || value == 4000) << value;
}

class WriteAllTest : public ::testing::Test {
 protected:
  // Builds a result as a download would leave it. Here path is the real place on disk that
  // write_all writes to.
  static MemoryFile File(const std::string& path, const std::string& bytes, bool ok) {
    MemoryFile file;
    file.path = path;
    file.data.assign(bytes.begin(), bytes.end());
    file.ok = ok;
    return file;
  }
  test::TempDir out_;
};

TEST_F(WriteAllTest, WritesGoodFilesAndCountsThem) {
  // Four cases in one batch: an existing file to replace, a folder that does not exist, a file
  // that was not downloaded, and an empty one that was.
  const std::string one = out_ / "one.bin";
  const std::string blocked = out_ / "missing-folder/two.bin";
  const std::string skipped = out_ / "three.bin";
  const std::string empty = out_ / "empty.bin";
  test::WriteFile(one, std::string(10000, 'z'));  // replaced, not appended to
  std::vector<MemoryFile> files = {File(one, "first file", true), File(blocked, "second", true),
                                   File(skipped, "third", false), File(empty, "", true)};
  DownloadManager manager;
  ::testing::internal::CaptureStdout();
  const int written = manager.write_all(files);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Counts one.bin and empty.bin. The missing folder is not created; it costs only its own file,
  // and the batch goes on.
  EXPECT_EQ(written, 2);
  EXPECT_EQ(test::ReadFile(one), "first file");
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);
  EXPECT_FALSE(std::filesystem::exists(skipped));
  // The file with ok false is passed over without a line, while the blocked one is announced
  // before it fails.
  EXPECT_EQ(out, "begin write file " + one + "\nbegin write file " + blocked +
                     "\n#### file write failed " + blocked + "\nbegin write file " + empty + "\n");
}

TEST_F(WriteAllTest, NothingOkWritesNothing) {
  std::vector<MemoryFile> files = {File(out_ / "a", "a", false), File(out_ / "b", "b", false)};
  DownloadManager manager;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(manager.write_all(files), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Checks the folder itself, so a leftover under any other name would be noticed too.
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

// A write that meets a full disk or the file size limit fails the file: it is reported, not
// counted, and no cut-off file is left where the old one was.
class WriteAllShortWriteTest : public WriteAllTest {
 protected:
  // Writes a file too big for where it goes; `run` performs write_all and returns its count.
  void ExpectFailedAndRemoved(
      const std::string& path,
      const std::function<int(DownloadManager&, std::vector<MemoryFile>&)>& run) {
    // The old content is 17 bytes, small enough to be stored on the tiny disk before the real
    // write is tried.
    test::WriteFile(path, "the good old file");
    // 600 KiB is above both the 256 KiB disk and the 64 KiB file size limit, so the write starts
    // and then fails partway.
    std::vector<MemoryFile> files = {File(path, std::string(600 * 1024, 'x'), true)};
    DownloadManager manager;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(manager, files), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "begin write file " + path + "\n#### file write failed " + path + "\n");
    // Neither the cut-off new file nor the old one remains, so a later step cannot take either for
    // the file that was meant to be there.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
};

TEST_F(WriteAllShortWriteTest, FullDisk) {
  test::SmallTmpfs disk(out_.path() / "disk", 256 * 1024);
  // Skipped, not failed, where such a disk cannot be set up; the reason goes into the test report.
  if (!disk.ok()) GTEST_SKIP() << disk.skip_reason();
  ExpectFailedAndRemoved(
      (disk.path() / "a.bin").string(),
      [](DownloadManager& m, std::vector<MemoryFile>& f) { return m.write_all(f); });
}

TEST_F(WriteAllShortWriteTest, FileSizeLimit) {
  // An empty reason means that the limit can be used here.
  if (const std::string reason = test::FileSizeLimitUnavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ExpectFailedAndRemoved(out_ / "a.bin", [](DownloadManager& m, std::vector<MemoryFile>& f) {
    // Only write_all runs under the limit; the old file is written and the results are checked
    // outside it.
    return test::RunWithFileSizeLimit(64 * 1024, [&] { return m.write_all(f); });
  });
}

// A link planted at the staged path is replaced by the file; what it pointed to stays untouched
// and a dangling link does not create its target.
TEST_F(WriteAllTest, LinkAtThePathIsReplacedNotFollowed) {
  const std::string outside = out_ / "outside.txt";
  const std::string missing = out_ / "nowhere.txt";
  test::WriteFile(outside, "not the installer's");
  // write_all does not create missing folders, so temp has to exist for both files to be written.
  std::filesystem::create_directories(out_.path() / "temp");
  const std::string toFile = out_ / "temp/blob.bin";
  const std::string dangling = out_ / "temp/other.bin";
  std::error_code ec;
  // The error code form lets the test skip where links are not supported. The second link is made
  // without it, because by then links are known to work.
  std::filesystem::create_symlink(outside, toFile, ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  std::filesystem::create_symlink(missing, dangling);
  std::vector<MemoryFile> files = {File(toFile, "staged archive", true),
                                   File(dangling, "second archive", true)};
  DownloadManager manager;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(manager.write_all(files), 2);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(test::ReadFile(outside), "not the installer's");
  EXPECT_FALSE(std::filesystem::exists(missing));
  for (const auto& [path, bytes] :
       {std::pair{toFile, "staged archive"}, std::pair{dangling, "second archive"}}) {
    // Reading the path would follow a link and find the right bytes in its target, so the content
    // alone proves nothing. is_symlink looks at the entry itself and shows that it is now an
    // ordinary file.
    EXPECT_FALSE(std::filesystem::is_symlink(path)) << path;
    EXPECT_EQ(test::ReadFile(path), bytes) << path;
  }
}

}  // namespace
}  // namespace telvane
