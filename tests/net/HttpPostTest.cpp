// The single POST of the transfer layer against the package server's echo endpoint: the body and
// the header lines arrive as given, answers come back as they are (redirects not followed), and
// the time limit, the certificate check and the protocol list end a transfer with libcurl's text.
#include "net/HttpPost.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>

#include "tests/net/NetTestEnvironment.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

using test::PackageServerProcess;

Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string error;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &error)) << text;
  return root;
}

class HttpPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(root_ / "target.txt", "redirect target\n");
    server_ = std::make_unique<PackageServerProcess>(
        root_.path().string(), test::NetTestEnvironment::Trusted().cert_file(),
        test::NetTestEnvironment::Trusted().key_file());
    ASSERT_TRUE(server_->ok()) << server_->error();
  }

  test::TempDir root_;
  std::unique_ptr<PackageServerProcess> server_;
};

// Over both schemes the server sees one POST with the body's exact bytes and length and the given
// lines in their order; none of the request object's own lines (user agent, referer) go along.
TEST_F(HttpPostTest, BodyAndHeaderLinesArriveAsGiven) {
  // (The echo answers in JSON, so the bytes stay UTF-8; a NUL shows the length is the body's.)
  const std::string body = std::string("line one\r\n\0caf\xC3\xA9 end=1&x", 24);
  const std::vector<std::string> lines = {"Content-Type: text/plain", "X-First: 1",
                                          "X-Second:  two words "};
  for (const std::string& url : {server_->http_url("/__echo"), server_->https_url("/__echo")}) {
    SCOPED_TRACE(url);
    const HttpPost::Result result = HttpPost::Send(url, body, lines, 10000);
    ASSERT_TRUE(result.responded) << result.error;
    EXPECT_TRUE(result.handleCreated);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.headers.at("Content-Type"), "application/json");
    const Json::Value echo = ParseJson(result.body);
    EXPECT_EQ(echo["method"].asString(), "POST");
    EXPECT_EQ(echo["body"].asString(), body);
    const Json::Value& headers = echo["headers"];
    EXPECT_EQ(headers["content-length"].asString(), std::to_string(body.size()));
    EXPECT_EQ(headers["content-type"].asString(), "text/plain");
    EXPECT_EQ(headers["x-first"].asString(), "1");
    EXPECT_EQ(headers["x-second"].asString(), "two words");
    EXPECT_FALSE(headers.isMember("referer"));
    EXPECT_EQ(headers["user-agent"].asString().find("TelvaneSetup"), std::string::npos);
  }
}

// Any answer is handed back with its status, body and headers: an error status is an answer, and
// a redirect is not followed (the target is never asked for).
TEST_F(HttpPostTest, AnswersComeBackAsTheyAre) {
  struct Case {
    std::string faults;
    long status;
    std::string body;
    std::string location;
  };
  const Case cases[] = {
      {R"({"/__echo": {"status": 204}})", 204, "", ""},
      {R"({"/__echo": {"status": 500, "body": "collector trouble"}})", 500, "collector trouble",
       ""},
      {R"({"/__echo": {"status": 302, "redirect_to": "/target.txt"}})", 302, "", "/target.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetFaults(c.faults));
    const HttpPost::Result result = HttpPost::Send(server_->http_url("/__echo"), "{}", {}, 10000);
    ASSERT_TRUE(result.responded) << result.error;
    EXPECT_EQ(result.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(result.body, c.body);
    }
    if (!c.location.empty()) {
      ASSERT_EQ(result.headers.count("Location"), 1u);
      EXPECT_NE(result.headers.at("Location").find(c.location), std::string::npos);
    }
    EXPECT_TRUE(server_->RequestsFor("/target.txt").empty());
  }
}

// A transfer that cannot complete gives no answer, status 0 and libcurl's text for its cause.
TEST_F(HttpPostTest, TransfersThatCannotCompleteGiveTheTransportError) {
  test::TempDir other_root;
  PackageServerProcess impostor(other_root.path().string(),
                                test::NetTestEnvironment::Untrusted().cert_file(),
                                test::NetTestEnvironment::Untrusted().key_file());
  ASSERT_TRUE(impostor.ok()) << impostor.error();
  ASSERT_TRUE(server_->SetFaults(R"({"/__echo": {"delay_ms": 3000}})"));
  struct Case {
    std::string name;
    std::string url;
    long timeoutMs;
    CURLcode code;
  };
  const Case cases[] = {
      {"answer later than the limit", server_->http_url("/__echo"), 200,
       CURLE_OPERATION_TIMEDOUT},
      {"untrusted certificate", impostor.https_url("/__echo"), 10000,
       CURLE_PEER_FAILED_VERIFICATION},
      {"scheme other than HTTP(S)", "file://" + (root_ / "target.txt"), 10000,
       CURLE_UNSUPPORTED_PROTOCOL},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/", 10000,
       CURLE_COULDNT_CONNECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpPost::Result result = HttpPost::Send(c.url, "{}", {"X-Any: 1"}, c.timeoutMs);
    EXPECT_TRUE(result.handleCreated);
    EXPECT_FALSE(result.responded);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, curl_easy_strerror(c.code));
  }
  EXPECT_TRUE(impostor.Requests().empty());  // nothing reached the impostor
}

}  // namespace
}  // namespace telvane
