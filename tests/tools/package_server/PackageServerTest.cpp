// The local package server itself: ranges, path confinement, the fault plan, the total bandwidth
// limit and the signature check that signed endpoints use.
#include "tools/package_server/PackageServer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Md5.h"
#include "tests/net/NetTestEnvironment.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tools/package_server/FileEndpoint.h"
#include "tools/package_server/SignatureCheck.h"

namespace telvane {
namespace {

using test::PackageServerProcess;

// What one GET brought back. The libcurl code and the HTTP status are kept apart because they can
// disagree: a body cut off halfway has status 200 and the code CURLE_PARTIAL_FILE. The status
// stays 0 if no response arrived.
struct Answer {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string content_range;
};

// libcurl calls this once per piece of the body, and the piece has no terminating zero, so the
// length must be passed to append. Returning anything but the full length makes libcurl abort the
// transfer.
std::size_t Collect(char* ptr, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(ptr, size * count);
  return size * count;
}

// libcurl hands over one complete header line per call, the status line included. Header names
// have no fixed case, hence the comparison that ignores it.
std::size_t CollectHeader(char* ptr, std::size_t size, std::size_t count, void* target) {
  const std::string line(ptr, size * count);
  const std::string name = "content-range:";
  if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
    // "Content-Range: bytes 0-9/1000" with its line end becomes "bytes 0-9/1000".
    std::string value = line.substr(name.size());
    value.erase(0, value.find_first_not_of(' '));
    // If nothing but the line end is left, npos + 1 wraps to 0 and the whole value is erased.
    value.erase(value.find_last_not_of("\r\n") + 1);
    *static_cast<std::string*>(target) = value;
  }
  // Lines that are not wanted must be reported as consumed too, or the transfer ends with an
  // error.
  return size * count;
}

// A plain GET with an optional raw Range header; the path is sent as given.
Answer Get(const std::string& url, const std::string& range = "") {
  Answer answer;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  // Written as a raw header so that any text goes out as it stands, such as several ranges in one
  // request.
  if (!range.empty()) headers = curl_slist_append(headers, ("Range: " + range).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Without this libcurl would resolve "/../" itself before sending, and the tests of path
  // confinement would never put such a path before the server.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Get also runs on several threads at once, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An answer that stalls and is never released ends here with an error instead of hanging the
  // test run.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.content_range);
  answer.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  // libcurl keeps only the pointer to the list, so it may be freed no earlier than after the
  // transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

// One served folder with a file of 1000 bytes, and a second folder that must stay out of reach.
// The tests start their own servers because each needs other options, faults or link files in
// place first.
class PackageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected ranges are worked out from this size: the last byte is number 999.
    bytes_ = test::PatternBytes(1000, 5);
    test::WriteFile(root_ / "pkg/file.bin", bytes_);
    test::WriteFile(outside_ / "secret.txt", "TOP-SECRET-CONTENT");
  }
  test::TempDir root_;
  test::TempDir outside_;
  std::string bytes_;
};

TEST_F(PackageServerTest, AnswersByteRanges) {
  PackageServerProcess server(root_.path().string());
  ASSERT_TRUE(server.ok()) << server.error();
  struct Case {
    std::string range;
    long status;
    std::string body;
    std::string content_range;
  };
  // An end past the file is cut to it: 500-5000 gives 500-999. A suffix counts from the end: -5
  // starts at 1000 - 5 = 995. A start of 1000 is one past the last byte and gives 416, with only
  // the size in the header.
  const Case cases[] = {
      {"", 200, bytes_, ""},
      {"bytes=0-9", 206, bytes_.substr(0, 10), "bytes 0-9/1000"},
      {"bytes=990-", 206, bytes_.substr(990), "bytes 990-999/1000"},
      {"bytes=-5", 206, bytes_.substr(995), "bytes 995-999/1000"},
      {"bytes=500-5000", 206, bytes_.substr(500), "bytes 500-999/1000"},
      {"bytes=999-999", 206, bytes_.substr(999), "bytes 999-999/1000"},
      {"bytes=1000-1001", 416, "", "bytes */1000"},
      {"bytes=0-1,5-6", 200, bytes_, ""},  // several ranges: the whole file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const Answer answer = Get(server.http_url("/pkg/file.bin"), c.range);
    EXPECT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.status, c.status);
    // Compared inside EXPECT_TRUE, so a failure does not print two whole bodies.
    EXPECT_TRUE(answer.body == c.body);
    EXPECT_EQ(answer.content_range, c.content_range);
  }
}

TEST_F(PackageServerTest, ServesNothingOutsideItsFolder) {
  // The link lies inside the served folder and its target exists, so the 404 must come from
  // following the link and finding that it leads out, not from a missing file.
  std::filesystem::create_symlink(outside_.path() / "secret.txt", root_.path() / "pkg/link.txt");
  PackageServerProcess server(root_.path().string());
  ASSERT_TRUE(server.ok()) << server.error();
  // Climbs out of the root by the other folder's name; this reaches the real file when both
  // temporary folders have the same parent.
  const std::string escape = "/../" + outside_.path().filename().string() + "/secret.txt";
  // Beside the plain "..", the list has the percent-encoded form, which turns into ".." only once
  // the server decodes it, and a folder, which gets 404 and no listing.
  for (const std::string& path :
       {escape, std::string("/pkg/../../etc/passwd"), std::string("/pkg/link.txt"),
        std::string("/pkg"), std::string("/pkg/%2e%2e/%2e%2e/etc/passwd")}) {
    SCOPED_TRACE(path);
    const Answer answer = Get(server.http_url(path));
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body.find("TOP-SECRET"), std::string::npos);
    // A password file normally has a line that starts with "root:", so this would show that
    // /etc/passwd had been served.
    EXPECT_EQ(answer.body.find("root:"), std::string::npos);
  }
  EXPECT_FALSE(FileEndpoint::Resolve(root_.path(), "/pkg/link.txt"));
  // The result is the canonical path, so the expected one is made canonical too: the temporary
  // folder may itself lie behind a link.
  EXPECT_EQ(FileEndpoint::Resolve(root_.path(), "/pkg/file.bin"),
            std::filesystem::weakly_canonical(root_.path() / "pkg/file.bin").string());
}

TEST_F(PackageServerTest, FaultsFromTheStartFileCountDownAndCanBeReplaced) {
  PackageServerProcess server(root_.path().string(), "", "",
                              R"({"/pkg/file.bin": {"status": 503, "body": "busy", "times": 2}})");
  ASSERT_TRUE(server.ok()) << server.error();
  // Each request uses up one of the two times, so the third finds the fault spent and gets the
  // file.
  EXPECT_EQ(Get(server.http_url("/pkg/file.bin")).status, 503);
  EXPECT_EQ(Get(server.http_url("/pkg/file.bin")).body, "busy");
  EXPECT_EQ(Get(server.http_url("/pkg/file.bin")).status, 200);

  EXPECT_FALSE(server.SetFaults("not json"));
  EXPECT_FALSE(server.SetFaults(R"({"/pkg/file.bin": {"status": "x"}})"));
  // This plan has no status, so the answer is the normal one except that the range is dropped: 200
  // with all 1000 bytes rather than 206 with ten.
  ASSERT_TRUE(server.SetFaults(R"({"/pkg/file.bin": {"ignore_range": true}})"));
  const Answer ignored = Get(server.http_url("/pkg/file.bin"), "bytes=0-9");
  EXPECT_EQ(ignored.status, 200);
  EXPECT_TRUE(ignored.body == bytes_);

  const auto log = server.RequestsFor("/pkg/file.bin");
  // Three plain requests and one with a range. The faulted ones are logged with the status they
  // were given, and the range is logged even where the answer ignored it.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].status, 503);
  EXPECT_EQ(log[2].status, 200);
  EXPECT_EQ(log[3].range, "bytes=0-9");
  ASSERT_TRUE(server.Reset());
  EXPECT_TRUE(server.Requests().empty());
}

// An endless answer repeats the file: without a declared length (chunked) it ends only by a body
// fault (here close_after) or the client; with content_length it declares that length and sends
// it whole. The request log counts the body bytes each answer handed over.
TEST_F(PackageServerTest, EndlessBodyRepeatsTheFileAndTheLogCountsItsBytes) {
  PackageServerProcess server(root_.path().string());
  ASSERT_TRUE(server.ok()) << server.error();
  // The loop stops at 300 copies of the 1000 bytes, exactly the longest body expected below, so
  // each case can be compared with a prefix of this text.
  std::string repeated;
  while (repeated.size() < 300000) repeated += bytes_;
  struct Case {
    std::string fault;
    CURLcode code;
    std::size_t received;
  };
  // The closed connection comes before the end mark of the chunked body, so libcurl reports a
  // partial file. A length of 2500 is two whole copies and the first 500 bytes of a third, which
  // shows that the answer need not end where the file does.
  const Case cases[] = {
      {R"({"endless": true, "close_after": 250000})", CURLE_PARTIAL_FILE, 250000},
      {R"({"endless": true, "content_length": 300000})", CURLE_OK, 300000},
      // The range is ignored: the declared length counts.
      {R"({"endless": true, "content_length": 2500})", CURLE_OK, 2500},
      {"", CURLE_OK, 10},  // without the fault: the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Drops the fault of the previous case and its log entries. The last case relies on the first
    // effect, the count of one entry on the second.
    ASSERT_TRUE(server.Reset());
    if (!c.fault.empty()) {
      ASSERT_TRUE(server.SetFaults(R"({"/pkg/file.bin": )" + c.fault + "}"));
    }
    const Answer answer = Get(server.http_url("/pkg/file.bin"), "bytes=0-9");
    EXPECT_EQ(answer.code, c.code);
    ASSERT_EQ(answer.body.size(), c.received);
    // A fault here always comes with a full answer, in spite of the range in the request; only the
    // case without one gets 206.
    EXPECT_EQ(answer.status, c.fault.empty() ? 206 : 200);
    EXPECT_TRUE(answer.body == repeated.substr(0, c.received));
    const auto log = server.RequestsFor("/pkg/file.bin");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bytes, static_cast<std::int64_t>(c.received));
  }
}

// A fault is answered before the request's body is read; the answer closes the connection, so a
// client never sends its next request behind the unread body (which the server would take for a
// malformed request).
TEST_F(PackageServerTest, FaultAnsweredBeforeTheBodyClosesTheConnection) {
  PackageServerProcess server(root_.path().string());
  ASSERT_TRUE(server.ok()) << server.error();
  for (const char* fault : {R"({"/svc": {"status": 303, "redirect_to": "/pkg/file.bin"}})",
                            R"({"/svc": {"status": 500, "body": "no"}})"}) {
    SCOPED_TRACE(fault);
    ASSERT_TRUE(server.SetFaults(fault));
    // A raw socket lets the test hold back the two announced bytes, which an HTTP client would
    // send by itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.http_port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The head only: the body has not been sent when the answer comes.
    const std::string head = "POST /svc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n";
    // With MSG_NOSIGNAL a connection the server has already closed gives an error here instead of
    // a signal that kills the test program.
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    std::string answer;
    char buffer[512];
    // The head may arrive in several pieces, so the blank line is looked for in everything
    // received so far. A closed connection or an error ends the loop, and the check below then
    // shows what did arrive.
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The line breaks on both sides make this match a whole header line and not part of another
    // one.
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  }
  // A request without a body keeps its connection.
  ASSERT_TRUE(server.SetFaults(R"({"/pkg/file.bin": {"status": 503}})"));
  EXPECT_EQ(Get(server.http_url("/pkg/file.bin")).status, 503);
}

TEST_F(PackageServerTest, RefusesAMalformedFaultsFile) {
  // Valid JSON, but the fault of a path must be an object, so the server does not start with it.
  PackageServerProcess server(root_.path().string(), "", "", "{\"/x\": 5}");
  EXPECT_FALSE(server.ok());
}

TEST_F(PackageServerTest, AnswersHostileFaultPlansWith400) {
  PackageServerProcess server(root_.path().string());
  ASSERT_TRUE(server.ok()) << server.error();
  std::ifstream in(std::string(TELVANE_SOURCE_DIR) +
                   "/tests/platform/fixtures/json/nested-arrays-1000.json");
  std::stringstream nested;
  nested << in.rdbuf();
  // If the fixture could not be read, the first plan would be an empty text and would be refused
  // for that reason alone.
  ASSERT_FALSE(nested.str().empty());
  // Deep nesting comes first, as the whole plan and as one path's fault, then a wrong type for
  // single fields, then numbers out of range: 18446744073709551615 is 2^64 - 1, twice what a
  // signed 64-bit value can hold, and 1e300 fits no integer type.
  const std::string plans[] = {
      nested.str(),
      R"({"/x": )" + nested.str() + "}",
      R"({"/x": {"body": [1]}})",
      R"({"/x": {"only_range": {}}})",
      R"({"/x": {"redirect_to": 7}})",
      R"({"/x": {"ignore_range": "yes"}})",
      R"({"/x": {"status": 18446744073709551615}})",
      R"({"/x": {"delay_ms": 1e300}})",
  };
  httplib::Client client("127.0.0.1", server.http_port());
  for (const std::string& plan : plans) {
    SCOPED_TRACE(plan.substr(0, 60));
    const auto res = client.Post("/__control/faults", plan, "application/json");
    // The result is empty when no answer came, so a server that died on a plan shows up here and
    // not as a wrong status.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
  }
  // Nothing of the refused plans was applied.
  EXPECT_EQ(Get(server.http_url("/pkg/file.bin")).status, 200);
}

// Parallel answers share one link: all of them together take at least as long as their bytes at
// the rate (less the one piece that may go ahead), whatever the number of connections. Only this
// lower bound is checked; the server's own counters show that every byte went through the limit.
TEST_F(PackageServerTest, BandwidthLimitIsSharedByAllConnections) {
  constexpr std::size_t kFileBytes = 512 * 1024;
  // The share of the total that the lower bound on time leaves out, because the first piece need
  // not wait.
  constexpr std::int64_t kPiece = 64 * 1024;
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(test::PatternBytes(kFileBytes, 20 + i));
    test::WriteFile(root_ / ("pkg/part" + std::to_string(i) + ".bin"), files.back());
  }
  PackageServerProcess::Options options;
  options.bandwidth = 4 << 20;
  PackageServerProcess server(root_.path().string(), options);
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_EQ(server.BandwidthFigures().bytes_per_second, 4 << 20);

  // Set at the start, then through the control interface.
  for (const std::int64_t rate : {std::int64_t{4} << 20, std::int64_t{2} << 20}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(server.Reset());
    // Has to follow the reset, which puts the start rate back; the other way round the second pass
    // would run at 4 MiB/s.
    ASSERT_TRUE(server.SetBandwidth(rate));
    // Sized before the threads start: each one writes only its own element and the vector never
    // moves, so no lock is needed. The elements are read after the joins.
    std::vector<Answer> answers(files.size());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The index is captured by value because the loop changes it while the thread may still be
      // starting.
      clients.emplace_back(
          [&, i] { answers[i] = Get(server.http_url("/pkg/part" + std::to_string(i) + ".bin")); });
    }
    for (std::thread& client : clients) client.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(answers[i].code, CURLE_OK);
      EXPECT_TRUE(answers[i].body == files[i]) << i;
    }
    const std::int64_t total = static_cast<std::int64_t>(files.size() * kFileBytes);
    const PackageServerProcess::Bandwidth figures = server.BandwidthFigures();
    EXPECT_EQ(figures.bytes_per_second, rate);
    // Exact, since the reset set the counter to zero and nothing but the three files was fetched
    // after it.
    EXPECT_EQ(figures.bytes_sent, total);
    EXPECT_GT(figures.pieces_delayed, 0);
    EXPECT_GE(server.MaxActive(), 2);  // the answers did overlap
    // Three files make 1572864 bytes; less one piece that is 1507328, so at least 0.36 s at 4
    // MiB/s and 0.72 s at 2 MiB/s. If each connection had the full rate to itself, the three could
    // finish in about a third of that time.
    EXPECT_GE(seconds, static_cast<double>(total - kPiece) / static_cast<double>(rate));
  }

  // A reset goes back to the start value; 0 lifts the limit; a bad request changes nothing.
  ASSERT_TRUE(server.Reset());
  EXPECT_EQ(server.BandwidthFigures().bytes_per_second, 4 << 20);
  EXPECT_EQ(server.BandwidthFigures().bytes_sent, 0);
  ASSERT_TRUE(server.SetBandwidth(0));
  EXPECT_EQ(Get(server.http_url("/pkg/part0.bin")).body.size(), kFileBytes);
  // The reset also cleared this counter, so 0 means that no piece of the file just fetched had to
  // wait.
  EXPECT_EQ(server.BandwidthFigures().pieces_delayed, 0);
  httplib::Client client("127.0.0.1", server.http_port());
  // In turn: no document, a wrong kind of document, a missing key, a negative number, a text, a
  // fraction and a number beyond the signed 64-bit range.
  for (const std::string body :
       {"", "[1]", "{}", R"({"bytes_per_second": -1})", R"({"bytes_per_second": "5"})",
        R"({"bytes_per_second": 1.5})", R"({"bytes_per_second": 18446744073709551615})"}) {
    SCOPED_TRACE(body);
    const auto res = client.Post("/__control/bandwidth", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  // Still the 0 set above, so none of the refused bodies changed the rate.
  EXPECT_EQ(server.BandwidthFigures().bytes_per_second, 0);
}

TEST_F(PackageServerTest, APortAlreadyServedIsRefused) {
  PackageServerOptions options;
  options.root = root_.path().string();
  options.https_port = -1;
  PackageServer first(options);
  std::string error;
  ASSERT_TRUE(first.Start(error)) << error;
  // The port the first server really listens on, known only once it has started.
  options.http_port = first.http_port();
  PackageServer second(options);
  EXPECT_FALSE(second.Start(error));
  // The message must name the port, so that whoever reads it knows which one is taken.
  EXPECT_NE(error.find(std::to_string(first.http_port())), std::string::npos) << error;
}

// Works on a PackageServer in this process, since it needs Stop and the fault plan and log behind
// context().
TEST_F(PackageServerTest, StopEndsStalledAnswers) {
  PackageServerOptions options;
  options.root = root_.path().string();
  options.https_port = -1;
  auto server = std::make_unique<PackageServer>(options);
  std::string error;
  ASSERT_TRUE(server->Start(error)) << error;
  std::string faults_error;
  ASSERT_TRUE(
      server->context().faults().Load(R"({"/pkg/file.bin": {"stall_after": 10}})", faults_error));
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server->http_port()) + "/pkg/file.bin";
  Answer answer;
  std::thread client([&] { answer = Get(url); });
  // Wait until the stalled answer is under way, then stop the server under it.
  while (server->context().log().Entries().empty()) std::this_thread::yield();
  // Must return although an answer is still waiting in its stall; a server that let the stall run
  // on would leave this call or the client hanging.
  server->Stop();
  client.join();
  // The client was promised more than the ten bytes it can have received, so its transfer cannot
  // count as complete.
  EXPECT_NE(answer.code, CURLE_OK);
  // An upper bound only: the log entry can appear before the ten bytes go out, so the stop may cut
  // the answer anywhere up to there. What did arrive must still be the start of the file.
  EXPECT_LE(answer.body.size(), 10u);
  EXPECT_TRUE(answer.body == bytes_.substr(0, answer.body.size()));
}

TEST_F(PackageServerTest, ReplacingTheFaultPlanReleasesStalledAnswers) {
  PackageServerOptions options;
  options.root = root_.path().string();
  options.https_port = -1;
  PackageServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.http_port()) + "/pkg/file.bin";
  // The first pass replaces the plan with an empty one, the second clears it.
  for (const bool reset : {false, true}) {
    std::string faults_error;
    ASSERT_TRUE(
        server.context().faults().Load(R"({"/pkg/file.bin": {"stall_after": 10}})", faults_error));
    // Without this the second pass would find the entry of the first, stop waiting at once and
    // change the plan before its own request had taken the fault.
    server.context().log().Clear();
    Answer answer;
    std::thread client([&] { answer = Get(url); });
    // Once the request has taken its fault, a new plan (or a reset) lets the answer go on whole.
    while (server.context().log().Entries().empty()) std::this_thread::yield();
    if (reset) {
      server.context().faults().Clear();
    } else {
      EXPECT_TRUE(server.context().faults().Load("{}", faults_error));
    }
    // At this level changing the plan and waking the answers are separate calls, so the test makes
    // both, the plan first.
    server.context().ReleaseStalls();
    client.join();
    EXPECT_EQ(answer.code, CURLE_OK) << reset;
    EXPECT_TRUE(answer.body == bytes_) << reset;
  }
}

// Rebuilds the signature by hand and compares it with ComputeSignature: the upper-case MD5 of
// version, application and time joined together, then the upper-case MD5 of that text and the
// token. The application name holds a ';', the separator of the header, so a parser that split at
// each one would cut it to "my".
TEST(SignatureCheckTest, VerifiesWhatTheClientComputes) {
  const std::string token = "C4E81A2F9B3D07E56A1F8C2D4E9B7A30";
  const std::int64_t now = std::time(nullptr);
  const std::string sign = ComputeSignature("25.08.11.1", "my;app", now, token);
  std::string d1 = Md5::Of("25.08.11.1my;app" + std::to_string(now));
  // The cast matters because toupper is undefined for negative values other than EOF, which a
  // plain char can hold.
  for (char& c : d1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string expected = Md5::Of(d1 + token);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(sign, expected);

  auto request_with = [](const std::string& value) {
    httplib::Request request;
    if (!value.empty()) request.headers.emplace(kSignatureHeader, value);
    return request;
  };
  const std::string good = "v=25.08.11.1;t=" + std::to_string(now) + ";a=my;app;s=" + sign;
  SignatureFields fields;
  // 300 is the allowed distance in seconds between the signed time and the server's. The fields
  // are filled from the header and hand back the name with its ';' intact.
  EXPECT_TRUE(VerifySignature(request_with(good), token, now, 300, &fields));
  EXPECT_EQ(fields.app_name, "my;app");
  EXPECT_EQ(fields.version, "25.08.11.1");
  EXPECT_EQ(fields.time, now);

  struct Case {
    std::string name;
    std::string header;
    std::string token;
    std::int64_t now;
  };
  // Each case spoils one good request. 301 seconds is one past the limit on either side, so the
  // check works in both directions. A changed application or time keeps the old sign, which no
  // longer matches when it is computed again. The garbled header has no time at all.
  const Case refused[] = {
      {"no header", "", token, now},
      {"other token", good, std::string(32, 'A'), now},
      {"too old", good, token, now + 301},
      {"from the future", good, token, now - 301},
      {"changed app", "v=25.08.11.1;t=" + std::to_string(now) + ";a=other;s=" + sign, token, now},
      {"changed time", "v=25.08.11.1;t=" + std::to_string(now + 1) + ";a=my;app;s=" + sign, token,
       now},
      {"garbled", "v=1;a=x;s=" + sign, token, now},
      {"short sign", "v=1;t=5;a=x;s=ABC", token, now},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(VerifySignature(request_with(c.header), c.token, c.now, 300));
  }
  httplib::Request doubled = request_with(good);
  // The header collection allows equal keys, so this adds a second header. Two are refused even
  // when both are good and identical.
  doubled.headers.emplace(kSignatureHeader, good);
  EXPECT_FALSE(VerifySignature(doubled, token, now, 300));
}

}  // namespace
}  // namespace telvane
