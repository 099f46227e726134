// The package server's application-information and install-report services: where they answer
// (the paths of the profile's URLs), which token each environment checks, what they answer and
// what they keep of each request.
#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "net/CDHttp.h"
#include "tests/net/NetTestEnvironment.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tools/package_server/PackageServer.h"
#include "tools/package_server/SignatureCheck.h"

namespace telvane {
namespace {

using test::PackageServerProcess;

// One service as the tests see it: its control name, its two paths and its two tokens.
struct Service {
  // Also the start of the service's token keys: "appinfo" gives appinfo_token and
  // appinfo_token_test.
  const char* name;
  const char* path;
  const char* test_path;
  const char* token;
  const char* test_token;
  // Served as long as no other answer has been set, unlike the dictionary service, which has none
  // at first.
  const char* default_answer;
};

// googletest finds this by overload and uses it to print the parameter; otherwise it would show
// the raw bytes of the struct.
void PrintTo(const Service& service, std::ostream* out) {
  *out << service.name;
}

// All four tokens of the two services differ, so a request accepted with a wrong one shows which
// check was mixed up.
const Service kAppInfo = {
    "appinfo",
    "/api/app/info",
    "/test/api/app/info",
    "A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1",
    "B2B2B2B2B2B2B2B2B2B2B2B2B2B2B2B2",
    R"({"status":200,"data":{"displayName":"Telvane","iconName":"telvane"}})"};
const Service kReport = {"report",
                         "/api/app/report",
                         "/test/api/app/report",
                         "C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3",
                         "D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4",
                         R"({"status":200})"};

// Settings for both services at once, so that each test can also see that the other service stays
// untouched. One URL carries a query while the tests post to the bare path: only the path decides
// where the service answers.
std::map<std::string, std::string> Profile() {
  const std::string host = "https://example.invalid";
  return {{"appinfo_url", host + kAppInfo.path + "?lang=zh"},
          {"appinfo_url_test", host + kAppInfo.test_path},
          {"appinfo_token", kAppInfo.token},
          {"appinfo_token_test", kAppInfo.test_token},
          {"report_url", host + kReport.path},
          {"report_url_test", host + kReport.test_path},
          {"report_token", kReport.token},
          {"report_token_test", kReport.test_token}};
}

// Runs each test once per service, each time with a new server, so records and changed tokens do
// not carry over.
class SignedServiceEndpointTest : public ::testing::TestWithParam<Service> {
 protected:
  void SetUp() override {
    test::NetTestEnvironment::Trusted();  // libcurl initialised
    PackageServerProcess::Options options;
    options.profile = Profile();
    server_ = std::make_unique<PackageServerProcess>(root_.path().string(), options);
    ASSERT_TRUE(server_->ok()) << server_->error();
  }

  // A signed POST the way the installer makes it; returns the status (0: no answer).
  std::int64_t Post(const std::string& path, const std::string& token,
                    std::string* answer = nullptr, const std::string& body = "{}") {
    CDHttp http;
    const std::string url = server_->http_url(path);
    http.set_url(url.c_str());
    http.add_header("Content-Type:application/json");
    http.add_sign_header("25.08.11.1", "vorta", token);
    if (!http.http_post(body)) return 0;
    if (answer != nullptr) *answer = http.get_response();
    return http.get_status();
  }

  // A POST with these exact signature header values (none: no header).
  int PostWithHeaders(const std::string& path, const std::vector<std::string>& signs) {
    // Uses httplib because CDHttp makes its own signature header, while these tests need none,
    // two, or one with a chosen time. The header collection keeps repeated names, so both values
    // go out.
    httplib::Client client("127.0.0.1", server_->http_port());
    httplib::Headers headers;
    for (const std::string& sign : signs) headers.emplace(kSignatureHeader, sign);
    const auto result = client.Post(path.c_str(), headers, "{}", "application/json");
    // An empty result means that no answer came; it becomes 0, as in Post.
    return result ? result->status : 0;
  }

  // The sign is correct for the given time, so a refusal can only come from the age of the request
  // and not from a bad sign.
  static std::string SignAt(std::int64_t time, const std::string& token) {
    return "v=25.08.11.1;t=" + std::to_string(time) +
           ";a=vorta;s=" + ComputeSignature("25.08.11.1", "vorta", time, token);
  }

  test::TempDir root_;
  std::unique_ptr<PackageServerProcess> server_;
};

TEST_P(SignedServiceEndpointTest, AcceptsEachEnvironmentsOwnTokenOnlyAndKeepsEveryRequest) {
  const Service& s = GetParam();
  std::string answer;
  EXPECT_EQ(Post(s.path, s.token, &answer, R"({"flag":1})"), 200);
  EXPECT_EQ(answer, s.default_answer);
  EXPECT_EQ(Post(s.test_path, s.test_token, &answer), 200);
  EXPECT_EQ(answer, s.default_answer);

  // The other environment's token, the other service's token and a made-up one are refused.
  const Service& other = std::string(s.name) == "appinfo" ? kReport : kAppInfo;
  EXPECT_EQ(Post(s.path, s.test_token), 403);
  EXPECT_EQ(Post(s.test_path, s.token), 403);
  // This token is good for production, but for the other service: the path picks the service, and
  // only that service's token counts.
  EXPECT_EQ(Post(s.path, other.token), 403);
  EXPECT_EQ(Post(s.test_path, "00000000000000000000000000000000"), 403);
  EXPECT_EQ(Post("/api/app/elsewhere", s.token), 404);

  const auto records = server_->ServiceRequests(s.name);
  // Seven posts, six records: the one to /api/app/elsewhere belongs to neither service. Refused
  // requests are kept as well, in the order they came.
  ASSERT_EQ(records.size(), 6u);
  struct Expected {
    const char* environment;
    int status;
  } expected[] = {{"production", 200}, {"test", 200},       {"production", 403},
                  {"test", 403},       {"production", 403}, {"test", 403}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].environment, expected[i].environment);
    EXPECT_EQ(records[i].status, expected[i].status);
    EXPECT_EQ(records[i].accepted, expected[i].status == 200);
    EXPECT_EQ(records[i].version, "25.08.11.1");
    EXPECT_EQ(records[i].app_name, "vorta");
    // The name and the value are stored apart, and at() throws if the header was not kept, which
    // fails the test.
    EXPECT_EQ(records[i].headers.at("Content-Type"), "application/json");
    // The sign itself is never shown, the rest of the header is.
    const std::string sign = records[i].headers.at(kSignatureHeader);
    // rfind with position 0 tests only the start of the text, so 0 means that the header begins
    // this way.
    EXPECT_EQ(sign.rfind("v=25.08.11.1;t=", 0), 0u) << sign;
    // Nine is the length of ";s=hidden", so this compares the end of the header.
    EXPECT_EQ(sign.substr(sign.size() - 9), ";s=hidden") << sign;
  }
  // The path tells the two environments apart, and the body is kept as it was sent: the first post
  // had its own, the second the default "{}".
  EXPECT_EQ(records[0].path, s.path);
  EXPECT_EQ(records[0].body, R"({"flag":1})");
  EXPECT_EQ(records[1].path, s.test_path);
  EXPECT_EQ(records[1].body, "{}");

  // The other service saw none of it.
  EXPECT_TRUE(server_->ServiceRequests(other.name).empty());
  ASSERT_TRUE(server_->ResetServiceRequests(s.name));
  EXPECT_TRUE(server_->ServiceRequests(s.name).empty());
}

TEST_P(SignedServiceEndpointTest, RefusesStaleMissingAndRepeatedSignatures) {
  const Service& s = GetParam();
  // Taken once for all cases. The server compares with its own clock a little later, so the
  // offsets stay well away from the limit: 200 seconds is accepted and 400 is not, even on a slow
  // run.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  struct Case {
    const char* name;
    std::vector<std::string> signs;
    int status;
  } cases[] = {
      {"within the allowed skew", {SignAt(now - 200, s.token)}, 200},
      {"too old", {SignAt(now - 400, s.token)}, 403},
      {"too far ahead", {SignAt(now + 400, s.token)}, 403},
      {"no signature", {}, 403},
      {"two signatures", {SignAt(now, s.token), SignAt(now, s.token)}, 403},
      {"not a signature", {"v=1;t=x;a=vorta;s=" + std::string(32, 'A')}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PostWithHeaders(s.path, c.signs), c.status);
  }
  const auto records = server_->ServiceRequests(s.name);
  // Requests without a usable signature are recorded too, so there is one record per case and the
  // index matches.
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(records[i].accepted, cases[i].status == 200);
  }
}

TEST_P(SignedServiceEndpointTest, AnswerAndTokensChangeAtRunTime) {
  const Service& s = GetParam();
  // Answered verbatim, whatever it holds.
  ASSERT_TRUE(server_->SetServiceAnswer(s.name, "not even JSON"));
  std::string answer;
  EXPECT_EQ(Post(s.path, s.token, &answer), 200);
  EXPECT_EQ(answer, "not even JSON");

  const std::string token_key = std::string(s.name) + "_token";
  // The test environment gets the production token. The next two posts show that the change works
  // at once and that the old test token is no longer taken.
  ASSERT_TRUE(server_->SetServiceTokens(s.name, {{token_key + "_test", s.token}}));
  EXPECT_EQ(Post(s.test_path, s.token), 200);
  EXPECT_EQ(Post(s.test_path, s.test_token), 403);
  EXPECT_EQ(Post(s.path, s.token), 200);  // the other token stays
  // The key belongs to the dictionary service, so the document is refused as a whole and the test
  // path goes on accepting the token set before.
  EXPECT_FALSE(server_->SetServiceTokens(s.name, {{"dictionary_token", s.test_token}}));
  EXPECT_EQ(Post(s.test_path, s.token), 200);  // a refused document changes nothing
}

// The service name becomes the end of the test name, in place of a running number. googletest
// needs these names to be unique and allows no spaces or dashes in them.
INSTANTIATE_TEST_SUITE_P(Services, SignedServiceEndpointTest, ::testing::Values(kAppInfo, kReport),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(AppInfoAnswerFileTest, TheFileIsTheAnswer) {
  test::NetTestEnvironment::Trusted();
  test::TempDir root;
  PackageServerProcess::Options options;
  options.profile = Profile();
  // Differs from the built-in answer in both names, so the comparison at the end can only succeed
  // if this text was served.
  options.appinfo_json = R"({"status":200,"data":{"displayName":"Vorta","iconName":"vorta"}})";
  PackageServerProcess server(root.path().string(), options);
  ASSERT_TRUE(server.ok()) << server.error();
  CDHttp http;
  const std::string url = server.http_url(kAppInfo.test_path);
  http.set_url(url.c_str());
  // Signed for the test environment, as the post goes to its path; the production token would get
  // 403 here.
  http.add_sign_header("25.08.11.1", "vorta", kAppInfo.test_token);
  ASSERT_TRUE(http.http_post("{}"));
  EXPECT_EQ(http.get_status(), 200);
  EXPECT_EQ(http.get_response(), options.appinfo_json);
}

// A missing answer file is an error at the start and not a silent return to the built-in answer.
// The message has to name the file, so that the wrong setting can be found.
TEST(AppInfoAnswerFileTest, AMissingFileStopsTheStart) {
  test::TempDir dir;
  PackageServerOptions options;
  options.root = dir.path().string();
  options.https_port = -1;
  options.appinfo_file = (dir.path() / "none.json").string();
  PackageServer server(options);
  std::string error;
  EXPECT_FALSE(server.Start(error));
  EXPECT_NE(error.find("none.json"), std::string::npos) << error;
}

}  // namespace
}  // namespace telvane
