/*
 * Runs CDHttp against a real package server process over HTTP and HTTPS and pins down what a
 * caller sees after a request: the boolean result, status, body and error text. The fixture starts
 * a server on a fresh folder; faults go to it as JSON keyed by path, and its request log tells
 * what was really asked. The /__echo path returns the request as JSON, which is how headers,
 * method and body are checked. Order matters throughout: set_url comes first because it resets
 * headers and the time limit, and a failed transfer leaves status 0.
 */
#include "net/CDHttp.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "net/CDHttpFile.h"
#include "net/CDownLoadToMemory.h"
#include "platform/Md5.h"
#include "tests/net/NetTestEnvironment.h"
#include "tests/support/OversizedAnswer.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

using test::PackageServerProcess;

// Reaches the request object's protected state, as a subclass may.
class ProbeHttp : public CDHttp {
 public:
  const std::string& url_field() const { return url; }
  std::int32_t timeout_field() const { return timeout; }
  // The list is null again after set_url(nullptr), which is how the reset test sees that added
  // headers are gone.
  bool has_headers() const { return headers != nullptr; }
  const std::string& cookie_field() const { return cookie; }
  const std::string& cookie_file_field() const { return cookie_file; }
  // Has to be called after set_url, which puts the limit back to 10 s; a value set earlier would
  // be lost.
  void set_timeout(std::int32_t seconds) { timeout = seconds; }
};

// Bad JSON is reported through EXPECT, which lets the caller go on with whatever value was built.
// A fatal ASSERT cannot be used here, because it needs a function that returns void.
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string error;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &error)) << text;
  return root;
}

std::string Upper(std::string text) {
  // The detour through unsigned char matters: std::toupper is undefined for negative values, and a
  // plain char above 127 may be negative.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Gives each test its own document folder with two small files and its own server, so faults set
// and requests logged in one test cannot show up in another.
class CDHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(root_ / "hello.txt", "hello, world\n");
    test::WriteFile(root_ / "target.txt", "redirect target\n");
    server_ = std::make_unique<PackageServerProcess>(
        root_.path().string(), test::NetTestEnvironment::Trusted().cert_file(),
        test::NetTestEnvironment::Trusted().key_file());
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
    // server that did not start.
    ASSERT_TRUE(server_->ok()) << server_->error();
  }

  // Headers as the echo endpoint received them.
  Json::Value EchoHeaders(CDHttp& http) {
    // Sends the GET itself, so the URL must already point at /__echo and the headers under test
    // must already be added. The tests look the names up in lower case, as in x-late for a header
    // added as X-Late.
    EXPECT_TRUE(http.http_get());
    return ParseJson(http.get_response())["headers"];
  }

  // Declared before the server on purpose: members are destroyed in reverse order, so the server
  // object goes before the folder it serves.
  test::TempDir root_;
  std::unique_ptr<PackageServerProcess> server_;
};

TEST_F(CDHttpTest, GetReturnsExactlyTheBody) {
  CDHttp http;
  http.set_url(server_->http_url("/hello.txt").c_str());
  ASSERT_TRUE(http.http_get()) << http.get_error();
  EXPECT_EQ(http.get_status(), 200);
  EXPECT_EQ(http.get_response(), "hello, world\n");
  EXPECT_EQ(http.get_error(), "");
}

// The request is never handed a CA here, so trust in the issuer has to come from the environment
// or profile set up outside the test. Together with the next test this covers certificate checking
// from both sides.
TEST_F(CDHttpTest, HttpsWithTheDeploymentCaSucceeds) {
  CDHttp http;
  http.set_url(server_->https_url("/hello.txt").c_str());
  ASSERT_TRUE(http.http_get()) << http.get_error();
  EXPECT_EQ(http.get_status(), 200);
  EXPECT_EQ(http.get_response(), "hello, world\n");
}

TEST_F(CDHttpTest, UntrustedCertificateFailsTheTransfer) {
  test::TempDir other_root;
  test::WriteFile(other_root / "hello.txt", "secret\n");
  PackageServerProcess impostor(other_root.path().string(),
                                test::NetTestEnvironment::Untrusted().cert_file(),
                                test::NetTestEnvironment::Untrusted().key_file());
  ASSERT_TRUE(impostor.ok()) << impostor.error();
  CDHttp http;
  http.set_url(impostor.https_url("/hello.txt").c_str());
  // The impostor has a file at the same path, so only its certificate can make the request fail.
  // Verification happens in the TLS handshake, before any HTTP request is sent, which is why the
  // status is 0, the body is empty and the server's log shows nothing.
  EXPECT_FALSE(http.http_get());
  EXPECT_EQ(http.get_status(), 0);
  EXPECT_EQ(http.get_error(), curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
  EXPECT_EQ(http.get_response(), "");
  EXPECT_TRUE(impostor.Requests().empty());  // nothing reached the server
}

// A completed transfer is a success whatever the status; the caller reads the status.
TEST_F(CDHttpTest, ErrorStatusesCompleteTheTransfer) {
  struct Case {
    std::string path;
    std::string faults;
    long status;
    std::string body;
  };
  // For the missing file the server's own 404 page is the expected body, path included; the other
  // two bodies come from the fault text. All of them must arrive unchanged, so an error page is
  // handed over like any other answer.
  const Case cases[] = {
      {"/missing.bin", "", 404, "404 Not Found: /missing.bin\n"},
      {"/hello.txt", R"({"/hello.txt": {"status": 500, "body": "internal trouble"}})", 500,
       "internal trouble"},
      {"/hello.txt", R"({"/hello.txt": {"status": 403, "body": "go away"}})", 403, "go away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.status));
    // A case without faults still sends a valid, empty JSON object.
    ASSERT_TRUE(server_->SetFaults(c.faults.empty() ? "{}" : c.faults));
    CDHttp http;
    http.set_url(server_->http_url(c.path).c_str());
    EXPECT_TRUE(http.http_get());
    EXPECT_EQ(http.get_status(), c.status);
    EXPECT_EQ(http.get_response(), c.body);
  }
}

TEST_F(CDHttpTest, FailedTransferClearsStatusAfterEarlierSuccess) {
  CDHttp http;
  http.set_url(server_->http_url("/hello.txt").c_str());
  ASSERT_TRUE(http.http_get());
  ASSERT_EQ(http.get_status(), 200);

  // The same object first succeeds with status 200 and then meets a refused connection. Had the
  // old values stayed, a caller reading the status or the body after the failure would take the
  // previous answer for this one.
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x";
  http.set_url(refused.c_str());
  EXPECT_FALSE(http.http_get());
  EXPECT_EQ(http.get_status(), 0);
  EXPECT_EQ(http.get_error(), curl_easy_strerror(CURLE_COULDNT_CONNECT));
  EXPECT_EQ(http.get_response(), "");
}

TEST_F(CDHttpTest, UnresolvableHostFails) {
  CDHttp http;
  http.set_url("http://no-such-host.invalid/file.bin");
  EXPECT_FALSE(http.http_get());
  EXPECT_EQ(http.get_status(), 0);
  // Without a reachable name server the lookup may run into the time limit instead.
  EXPECT_TRUE(http.get_error() == curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST) ||
              http.get_error() == curl_easy_strerror(CURLE_OPERATION_TIMEDOUT))
      << http.get_error();
}

TEST_F(CDHttpTest, DroppedConnectionKeepsThePartialBody) {
  // The file holds 13 bytes and the server closes after 5, so curl sees fewer bytes than declared
  // and reports a partial file. The five that arrived, "hello", stay readable although the call
  // returns false and the status is 0.
  ASSERT_TRUE(server_->SetFaults(R"({"/hello.txt": {"close_after": 5}})"));
  CDHttp http;
  http.set_url(server_->http_url("/hello.txt").c_str());
  EXPECT_FALSE(http.http_get());
  EXPECT_EQ(http.get_status(), 0);
  EXPECT_EQ(http.get_error(), curl_easy_strerror(CURLE_PARTIAL_FILE));
  EXPECT_EQ(http.get_response(), "hello");
}

TEST_F(CDHttpTest, TimeLimitEndsAStalledTransfer) {
  // The product's limit is 10 s (set_url sets it); a shorter one shows the same behaviour.
  ASSERT_TRUE(server_->SetFaults(R"({"/hello.txt": {"stall_after": 3}})"));
  ProbeHttp http;
  http.set_url(server_->http_url("/hello.txt").c_str());
  EXPECT_EQ(http.timeout_field(), 10);
  // Set after set_url, which has just restored the 10 s checked above. With 1 s the stalled
  // transfer ends soon, and the three bytes sent before the stall are still in the response.
  http.set_timeout(1);
  EXPECT_FALSE(http.http_get());
  EXPECT_EQ(http.get_status(), 0);
  EXPECT_EQ(http.get_error(), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
  EXPECT_EQ(http.get_response(), "hel");
}

// Every answer is read up to 1 MiB unless the request sets its own bound; a longer one fails the
// request and the transfer stops there.
TEST_F(CDHttpTest, AnswerPastItsBoundFailsTheRequest) {
  // 1 MiB is 1048576 bytes, the number the error text has to show. The bound is inclusive: a file
  // of exactly this size passes and one byte more fails.
  constexpr std::size_t kLimit = 1024 * 1024;
  const std::string too_large = "answer larger than 1048576 bytes";
  // The service path redirects (303: the answer is fetched with GET) to a file of the given size.
  const auto make = [this](const std::string& name, std::uintmax_t size) {
    // Creating the file empty and then resizing it gives the wanted length without building the
    // content in memory, which matters for the 64 MiB one.
    test::WriteFile(root_ / name, "");
    std::filesystem::resize_file(root_ / name, size);
  };
  make("exact.json", kLimit);
  make("over.json", kLimit + 1);
  make("huge.json", 64 * kLimit);
  struct Case {
    std::string file;
    bool post;
    std::int64_t limit;  // 0: the default bound
    bool ok;
    std::size_t size;  // of the answer when ok
  };
  // Both sides of the boundary are tried with POST and GET. The last row raises the bound to
  // 1048577 and shows that the file refused by default is then read whole, so the request's own
  // bound replaces the default one.
  const Case cases[] = {
      {"exact.json", true, 0, true, kLimit},
      {"exact.json", false, 0, true, kLimit},
      {"over.json", true, 0, false, 0},
      {"over.json", false, 0, false, 0},
      {"over.json", false, kLimit + 1, true, kLimit + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.post ? " post" : " get") + " limit " + std::to_string(c.limit));
    ASSERT_TRUE(server_->SetFaults(R"({"/svc": {"status": 303, "redirect_to": "/)" + c.file +
                                   R"("}})"));
    CDHttp http;
    http.set_url(server_->http_url("/svc").c_str());
    // The bound is set after set_url. Zero in the table means that the setter is not called at
    // all, which leaves the default in force.
    if (c.limit != 0) http.set_answer_limit(c.limit);
    const bool ok = c.post ? http.http_post("{}") : http.http_get();
    EXPECT_EQ(ok, c.ok) << http.get_error();
    // This flag separates an answer that was too long from other failures, since status 0 alone
    // does not tell them apart.
    EXPECT_EQ(http.answer_too_large(), !c.ok);
    if (c.ok) {
      EXPECT_EQ(http.get_status(), 200);
      EXPECT_EQ(http.get_response().size(), c.size);
    } else {
      EXPECT_EQ(http.get_status(), 0);
      EXPECT_EQ(http.get_error(), too_large);
      // The declared length was over the bound: nothing of the body was read.
      EXPECT_EQ(http.get_response(), "");
    }
  }

  // A 64 MiB answer that stalls after 2 MiB: the request ends with the limit, not with the time
  // limit, so no more than about the limit was read.
  ASSERT_TRUE(server_->SetFaults(
      R"({"/svc": {"status": 303, "redirect_to": "/huge.json"}, "/huge.json": {"stall_after": 2097152}})"));
  CDHttp http;
  http.set_url(server_->http_url("/svc").c_str());
  EXPECT_FALSE(http.http_post("{}"));
  // The error text carries the proof. A client that kept reading would reach the stall at 2097152
  // bytes, twice the bound, and end with the time-limit error instead of this one.
  EXPECT_EQ(http.get_error(), too_large);
  EXPECT_LE(http.get_response().size(), kLimit);
}

// A declared length over the bound is refused before the body; a body without a declared length
// that passes the bound stops the transfer at the bound. Both for GET and POST answers, and for a
// bound the request sets; an answer of exactly the bound is read whole.
TEST_F(CDHttpTest, BoundHoldsForDeclaredAndEndlessAnswers) {
  // Differs from the 1 MiB default, so a pass shows that the bound set by the request is the one
  // applied.
  constexpr std::int64_t kLimit = 300000;
  test::WriteFile(root_ / "big.bin", test::PatternBytes(70000, 3));
  struct Case {
    std::string fault;  // for /big.bin
    bool post;
    bool ok;
    std::size_t kept;  // bytes of the answer kept (at most, when it failed)
  };
  // The body itself never ends, but a declared length of 300000 makes the client stop after that
  // many bytes. The answer is then exactly as long as the bound, which must still count as a
  // success.
  const std::string exact =
      R"({"endless": true, "content_length": )" + std::to_string(kLimit) + "}";
  std::vector<Case> cases;
  // Three faults for each of GET and POST make six cases. The kept field is an exact size for the
  // successful answer and an upper limit for the failed ones: 0 when the length was declared,
  // 300000 when the body was endless.
  for (bool post : {false, true}) {
    cases.push_back(
        {test::OversizedAnswerFault(test::Oversize::kDeclared, kLimit), post, false, 0});
    cases.push_back(
        {test::OversizedAnswerFault(test::Oversize::kEndless, kLimit), post, false, kLimit});
    cases.push_back({exact, post, true, kLimit});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault + (c.post ? " post" : " get"));
    // Clears the request log, so that the count of one request for /big.bin further down covers
    // this case alone.
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetFaults(R"({"/svc": {"status": 303, "redirect_to": "/big.bin"},
                                       "/big.bin": )" +
                                   c.fault + "}"));
    CDHttp http;
    http.set_url(server_->http_url("/svc").c_str());
    http.set_answer_limit(kLimit);
    const bool ok = c.post ? http.http_post("{}") : http.http_get();
    EXPECT_EQ(ok, c.ok) << http.get_error();
    if (c.ok) {
      EXPECT_EQ(http.get_response().size(), c.kept);
    } else {
      EXPECT_TRUE(http.answer_too_large());
      EXPECT_EQ(http.get_status(), 0);
      EXPECT_EQ(http.get_error(), "answer larger than 300000 bytes");
      EXPECT_LE(http.get_response().size(), c.kept);
      // The server could hand over little more than the connection's buffers hold.
      const auto sent = server_->RequestsFor("/big.bin");
      // One request also means that a refused answer is not asked for again.
      ASSERT_EQ(sent.size(), 1u);
      // Measured on the server's side: it may have written more than the client kept, because
      // bytes wait in socket buffers, but not more than the slack allows. A client that went on
      // reading and threw the rest away would fail here.
      EXPECT_LT(sent[0].bytes, kLimit + test::kSocketSlack);
    }
  }
}

TEST_F(CDHttpTest, SetUrlWithNullKeepsUrlAndResetsTheRest) {
  ProbeHttp http;
  // The first three checks show the state of a new object: no URL, the 10 s limit and no cookie
  // file.
  EXPECT_EQ(http.url_field(), "");
  EXPECT_EQ(http.timeout_field(), 10);
  EXPECT_EQ(http.cookie_file_field(), "");

  http.set_url(server_->http_url("/hello.txt").c_str());
  ASSERT_TRUE(http.http_get());
  http.add_header("X-One: 1");
  http.set_timeout(3);
  // Null means "same URL again": the URL stays, while the time limit, the headers, the response,
  // the error text and the cookie go back to their starting values. The 3 s set above must
  // therefore read 10 again.
  http.set_url(nullptr);
  EXPECT_EQ(http.url_field(), server_->http_url("/hello.txt"));
  EXPECT_EQ(http.timeout_field(), 10);
  EXPECT_FALSE(http.has_headers());
  EXPECT_EQ(http.get_response(), "");
  EXPECT_EQ(http.get_error(), "");
  EXPECT_EQ(http.cookie_field(), "");
  EXPECT_EQ(http.get_status(), 200);  // the status stays until the next transfer
  // Shows that the kept URL still works for a transfer, and that the new response holds one body
  // and not two joined together.
  ASSERT_TRUE(http.http_get());
  EXPECT_EQ(http.get_response(), "hello, world\n");
}

TEST_F(CDHttpTest, HeadersBeforeSetUrlAreNotSent) {
  CDHttp http;
  http.add_header("X-Early: dropped");
  // Drops the header added before it. Callers must add headers after set_url, and again for each
  // further request.
  http.set_url(server_->http_url("/__echo").c_str());
  http.add_header("X-Late: kept");
  http.add_header("X-Second: also");
  const Json::Value headers = EchoHeaders(http);
  EXPECT_FALSE(headers.isMember("x-early"));
  EXPECT_EQ(headers["x-late"].asString(), "kept");
  EXPECT_EQ(headers["x-second"].asString(), "also");

  // The list does not carry over to the next request either.
  http.set_url(nullptr);
  // Asks the same URL again, since null keeps it, so any difference in the headers comes from the
  // reset.
  const Json::Value again = EchoHeaders(http);
  EXPECT_FALSE(again.isMember("x-late"));
}

TEST_F(CDHttpTest, SendsUserAgentAndRefererWithinTheirLimits) {
  CDHttp http;
  http.set_url(server_->http_url("/__echo").c_str());
  const Json::Value headers = EchoHeaders(http);
  // The texts themselves are not pinned, only that both are present and hold at most 111 and 31
  // bytes. A request without a cookie must leave the Cookie header out and not send an empty one.
  const std::string agent = headers["user-agent"].asString();
  const std::string referer = headers["referer"].asString();
  EXPECT_FALSE(agent.empty());
  EXPECT_LE(agent.size(), 111u);
  EXPECT_FALSE(referer.empty());
  EXPECT_LE(referer.size(), 31u);
  EXPECT_FALSE(headers.isMember("cookie"));
}

TEST_F(CDHttpTest, PostSendsTheBodyAndCollectsTheAnswer) {
  struct Case {
    std::string body;
  };
  // A short JSON text, a body of 200000 bytes and an empty one. The empty body must still go out
  // as a POST with a Content-Length of 0.
  const Case cases[] = {{"{\"k\":\"v\"}"}, {std::string(200000, 'x')}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.size());
    CDHttp http;
    http.set_url(server_->http_url("/__echo").c_str());
    http.add_header("Content-Type: application/json");
    ASSERT_TRUE(http.http_post(c.body)) << http.get_error();
    EXPECT_EQ(http.get_status(), 200);
    const Json::Value echo = ParseJson(http.get_response());
    EXPECT_EQ(echo["method"].asString(), "POST");
    EXPECT_EQ(echo["body"].asString(), c.body);
    // Compared as text because the echo holds header values as strings; the first case, for
    // example, expects "9".
    EXPECT_EQ(echo["headers"]["content-length"].asString(), std::to_string(c.body.size()));
  }
}

TEST_F(CDHttpTest, OneObjectServesRequestsOfBothKindsInTurn) {
  CDHttp http;
  http.set_url(server_->http_url("/__echo").c_str());
  ASSERT_TRUE(http.http_post("first"));
  EXPECT_EQ(ParseJson(http.get_response())["method"].asString(), "POST");
  // After a POST the same object must send a real GET, with no method left over from before. The
  // URL is unchanged, so the echo shows the difference directly.
  http.set_url(nullptr);
  ASSERT_TRUE(http.http_get());
  EXPECT_EQ(ParseJson(http.get_response())["method"].asString(), "GET");
  http.set_url(server_->http_url("/hello.txt").c_str());
  ASSERT_TRUE(http.http_get());
  EXPECT_EQ(http.get_response(), "hello, world\n");
}

TEST_F(CDHttpTest, RedirectGivesTheFinalAnswer) {
  ASSERT_TRUE(server_->SetFaults(R"({"/old.txt": {"redirect_to": "/target.txt", "status": 301},
                                     "/gone.txt": {"redirect_to": "/nowhere.txt"}})"));
  CDHttp http;
  http.set_url(server_->http_url("/old.txt").c_str());
  // The status and body belong to the target; the 301 in between is not visible to the caller.
  ASSERT_TRUE(http.http_get());
  EXPECT_EQ(http.get_status(), 200);
  EXPECT_EQ(http.get_response(), "redirect target\n");

  http.set_url(server_->http_url("/gone.txt").c_str());
  // The redirect leads to a path with no file. The transfer still completes, so the call succeeds
  // and the 404 is left for the caller to read.
  ASSERT_TRUE(http.http_get());
  EXPECT_EQ(http.get_status(), 404);
}

// A request that starts on HTTPS follows redirects to HTTPS only, whatever its kind; the plain
// target is never asked. One that starts on plain HTTP may go on to HTTPS.
TEST_F(CDHttpTest, RedirectsFromHttpsStayOnHttps) {
  const std::string body = "redirect target\n";
  enum Kind { kGet, kPost, kToFile, kToMemory };
  struct Case {
    std::string from;  // the request's URL
    std::string to;    // where /old.txt redirects
    bool followed;
  };
  const std::string http_target = server_->http_url("/target.txt");
  const std::string https_target = server_->https_url("/target.txt");
  std::string upper_https = server_->https_url("/old.txt");
  // URL schemes ignore case, so a request that starts with HTTPS in capitals must be held to the
  // same rule. Only the first five characters, the scheme, are replaced.
  upper_https.replace(0, 5, "HTTPS");
  // The two refused rows come first. The output folder is shared by all rows, so when a refused
  // file download is read back, no earlier success can have left target.txt there.
  const Case cases[] = {
      {server_->https_url("/old.txt"), http_target, false},
      {upper_https, http_target, false},
      {server_->https_url("/old.txt"), https_target, true},
      {server_->http_url("/old.txt"), https_target, true},
      {server_->http_url("/old.txt"), http_target, true},
  };
  test::TempDir out;
  for (const Case& c : cases) {
    for (Kind kind : {kGet, kPost, kToFile, kToMemory}) {
      SCOPED_TRACE(c.from + " -> " + c.to + " kind " + std::to_string(kind));
      // The log must start empty for each kind, or the check that /target.txt was never asked
      // would count requests from the round before.
      ASSERT_TRUE(server_->Reset());
      // 303 turns the POST into a GET of the target, as the services' redirects do.
      ASSERT_TRUE(
          server_->SetFaults(R"({"/old.txt": {"redirect_to": ")" + c.to + R"(", "status": 303}})"));
      bool ok = false;
      std::string got;
      std::string error;
      if (kind == kGet || kind == kPost) {
        CDHttp http;
        http.set_url(c.from.c_str());
        ok = kind == kGet ? http.http_get() : http.http_post("{}");
        got = http.get_response();
        error = http.get_error();
      } else if (kind == kToFile) {
        CDHttpFile http;
        // A refused redirect fails the download, and a pause of 1 ms keeps any retries from
        // slowing the test.
        http.set_retry_pause(std::chrono::milliseconds(1));
        http.set_url(c.from.c_str());
        ok = http.download(out / "target.txt");
        got = test::ReadFile(out / "target.txt");
        error = http.get_error();
      } else {
        CDownLoadToMemory loader;
        loader.set_retry_pause(std::chrono::milliseconds(1));
        DownloadItem item;
        item.url = c.from;
        item.path = "target.txt";
        // The loader compares what arrives with this size, so it has to be the true length, 16
        // bytes, for the followed rows to succeed.
        item.size = static_cast<std::int64_t>(body.size());
        MemoryFile file;
        ok = loader.download(item, file);
        got.assign(file.data.begin(), file.data.end());
        error = loader.get_error();
      }
      EXPECT_EQ(ok, c.followed) << error;
      if (c.followed) {
        EXPECT_EQ(got, body);
      } else {
        // curl reports a redirect to a scheme that is not allowed as an unsupported protocol, and
        // all four kinds of request have to pass that text on.
        EXPECT_EQ(error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
        EXPECT_NE(got, body);
        EXPECT_TRUE(server_->RequestsFor("/target.txt").empty());
      }
    }
  }
}

class SignatureTest : public CDHttpTest {
 protected:
  // The signature line the echo endpoint received, or empty.
  std::string SignLine(const std::string& version, const std::string& app,
                       const std::string& token) {
    CDHttp http;
    // The signature is a header like the others, so it is added after set_url, which would drop
    // it.
    http.set_url(server_->http_url("/__echo").c_str());
    http.add_sign_header(version, app, token);
    const Json::Value headers = EchoHeaders(http);
    return headers.isMember("x-telvane-sign") ? headers["x-telvane-sign"].asString() : "";
  }
};

TEST_F(SignatureTest, HeaderCarriesAnIndependentlyComputedSign) {
  const std::string token = "0F3A9C51D27E48B6A1C95E03B7D4F2A8";
  // The signature contains the time at which it was made. Reading the clock on both sides gives a
  // range that the time must fall in, without assuming that the calls share a second.
  const long long before = std::time(nullptr);
  const std::string line = SignLine("2023.03.23.01", "vorta", token);
  const long long after = std::time(nullptr);
  ASSERT_FALSE(line.empty());

  long long t = 0;
  // Room for 32 hexadecimal digits and the terminator; the width in the format below keeps sscanf
  // within it.
  char sign[33] = {};
  ASSERT_EQ(std::sscanf(line.c_str(), "v=2023.03.23.01;t=%lld;a=vorta;s=%32[0-9A-F]", &t, sign), 2)
      << line;
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  // The sign is computed again here in two steps: MD5 over version, app and time joined without
  // separators, then MD5 over that digest and the token. The first digest must be in upper case
  // before it is used, since its letters are input to the second.
  const std::string d1 = Upper(Md5::Of("2023.03.23.01vorta" + std::to_string(t)));
  EXPECT_EQ(std::string(sign), Upper(Md5::Of(d1 + token)));
  // The pattern above stops reading after the digits, so only this full comparison would notice
  // extra text at the end of the line.
  EXPECT_EQ(line, "v=2023.03.23.01;t=" + std::to_string(t) + ";a=vorta;s=" + sign);
}

TEST_F(SignatureTest, TwoCallsInOneSecondGiveTheSameLine) {
  // Retry across a second boundary: the lines must match whenever both fall in one second.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t start = std::time(nullptr);
    CDHttp http;
    http.set_url(server_->http_url("/__echo").c_str());
    http.add_sign_header("25.08.11.1", "demo-app", "A7F3C90E2B6D14F8C3E5A79D1B2F6C04");
    http.add_sign_header("25.08.11.1", "demo-app", "A7F3C90E2B6D14F8C3E5A79D1B2F6C04");
    // The clock was read before both calls and is read again after them. If it still shows the
    // same second, both signatures were made in it; otherwise the attempt proves nothing and is
    // repeated, up to five times.
    if (std::time(nullptr) != start) continue;
    const std::string both = EchoHeaders(http)["x-telvane-sign"].asString();
    // A header sent twice comes back as one value joined with a comma and a space. Neither version
    // nor app contains that pair, so the first one found lies between the two lines, and skipping
    // 2 characters reaches the second.
    const std::size_t split = both.find(", ");
    ASSERT_NE(split, std::string::npos) << both;
    EXPECT_EQ(both.substr(0, split), both.substr(split + 2));
    return;
  }
  FAIL() << "no two calls fell in one second";
}

// A refused signature leaves the request unsigned and says so in one line that names no input.
TEST_F(SignatureTest, RefusesInputsThatDoNotFitOrWouldSplitTheHeader) {
  const std::string unsigned_line =
      "request signature cannot be made; the request is sent unsigned\n";
  const std::string token(32, 'A');
  struct Case {
    std::string name;
    std::string version;
    std::string app;
    std::string token;
    bool added;
  };
  // Worked through: 69 fixed characters, 1 for the version and 185 for the app make 255, or 256
  // with the terminator, which fits; 186 gives 257 and is refused. For the token, 32 + 227 + 1 is
  // 260 and fits, while 228 gives 261.
  const Case cases[] = {
      {"ordinary", "1.0", "app", token, true},
      // The header line holds 69 characters besides version and app, 256 bytes with its
      // terminator; the first text (version, app, time) is always shorter than the line.
      {"header just fits", "v", std::string(185, 'a'), token, true},
      {"header one too long", "v", std::string(186, 'a'), token, false},
      {"far too long", "v", std::string(1000, 'a'), token, false},
      // second text: 32 digits + token + terminator in 260 bytes
      {"token just fits", "1.0", "app", std::string(227, 'T'), true},
      {"token one too long", "1.0", "app", std::string(228, 'T'), false},
      {"line feed in app", "1.0", "app\r\nX-Injected: 1", token, false},
      {"line feed in version", "1.0\n", "app", token, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDHttp http;
    http.set_url(server_->http_url("/__echo").c_str());
    ::testing::internal::CaptureStdout();
    http.add_sign_header(c.version, c.app, c.token);
    // The request is sent even when signing was refused, and output is still being captured, so
    // the comparison below also covers anything printed by the transfer itself.
    const Json::Value headers = EchoHeaders(http);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(headers.isMember("x-telvane-sign"), c.added);
    EXPECT_EQ(out, c.added ? "" : unsigned_line);
    // Had the app text with its line break gone into the header, the part after the break would
    // have reached the server as a header of its own.
    EXPECT_FALSE(headers.isMember("x-injected"));
  }
}

}  // namespace
}  // namespace telvane
