// The package server's setup dictionary service: where it answers (the paths of the profile's
// dictionary URLs), what it answers with, how its tokens and answer are set, and what it records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/CDHttp.h"
#include "tests/net/NetTestEnvironment.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tools/package_server/DictionaryStore.h"
#include "tools/package_server/PackageServer.h"

namespace telvane {
namespace {

using test::PackageServerProcess;

// The two tokens differ so that a request signed for one environment and sent to the other's path
// is refused; with equal values the 403 checks could not tell the environments apart.
constexpr const char* kToken = "11111111111111111111111111111111";
constexpr const char* kTestToken = "22222222222222222222222222222222";

TEST(DictionaryStoreTest, UrlPathIsThePathOfAnAbsoluteUrl) {
  struct Case {
    const char* url;
    const char* path;
  } cases[] = {
      {"https://127.0.0.1:18443/api/stock/public/stock/dict/get",
       "/api/stock/public/stock/dict/get"},
      {"https://host/test/api/x?a=1", "/test/api/x"},
      {"http://host/a#frag", "/a"},
      {"https://host", ""},
      {"/relative/path", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(DictionaryStore::UrlPath(c.url), c.path);
  }
}

// Each test gets a server and a folder of its own, so a token or answer set in one test cannot
// reach the next.
class DictionaryEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::NetTestEnvironment::Trusted();  // libcurl initialised
    PackageServerProcess::Options options;
    // The host of these URLs plays no part, as Post sends to the local server: only the paths
    // count, and they make the service answer at /p/dict and /t/dict.
    options.profile = {{"dictionary_url", "https://example.invalid/p/dict?x=1"},
                       {"dictionary_url_test", "https://example.invalid/t/dict"},
                       {"dictionary_token", kToken},
                       {"dictionary_token_test", kTestToken}};
    server_ = std::make_unique<PackageServerProcess>(root_.path().string(), options);
    // A fatal failure in SetUp keeps googletest from running the test body, which would otherwise
    // use a server that never started.
    ASSERT_TRUE(server_->ok()) << server_->error();
  }

  // A signed POST the way the installer makes it; returns the status (0: no answer).
  std::int64_t Post(const std::string& path, const std::string& token,
                    std::string* body = nullptr) {
    CDHttp http;
    const std::string url = server_->http_url(path);
    http.set_url(url.c_str());
    http.add_header("Content-Type:application/json");
    http.add_sign_header("2023.03.23.01", "vorta", token);
    // http_post has to succeed for a 403 or 404 too, since the tests compare those statuses. On 0
    // the caller's body keeps its former content.
    if (!http.http_post("{}")) return 0;
    if (body != nullptr) *body = http.get_response();
    return http.get_status();
  }

  test::TempDir root_;
  // Declared after root_, so it is destroyed first and the server object goes before the folder it
  // serves.
  std::unique_ptr<PackageServerProcess> server_;
};

TEST_F(DictionaryEndpointTest, AnswersAtTheProfilePathsWithEachEnvironmentsToken) {
  // No answer configured yet: a good request gets 404, a badly signed one still 403.
  EXPECT_EQ(Post("/p/dict", kToken), 404);
  // The signature is checked before the answer is looked up, or this would be 404 as well.
  EXPECT_EQ(Post("/p/dict", kTestToken), 403);

  // The answer is served verbatim, whatever it holds.
  ASSERT_TRUE(server_->SetDictionaryAnswer("not even JSON"));
  std::string body;
  EXPECT_EQ(Post("/p/dict", kToken, &body), 200);
  EXPECT_EQ(body, "not even JSON");
  // One answer serves both environments; only the path and its token differ.
  EXPECT_EQ(Post("/t/dict", kTestToken, &body), 200);
  EXPECT_EQ(Post("/t/dict", kToken), 403);
  EXPECT_EQ(Post("/p/dict?x=1", kToken), 200);  // the query plays no part
  EXPECT_EQ(Post("/other/dict", kToken), 404);

  const auto records = server_->DictionaryRequests();
  // Seven posts, six records: /other/dict is not a path of the service, so it leaves none. The
  // records come in the order of the posts, which is why the list below can be compared by index.
  ASSERT_EQ(records.size(), 6u);
  struct Expected {
    const char* environment;
    int status;
  } expected[] = {{"production", 404}, {"production", 403}, {"production", 200},
                  {"test", 200},       {"test", 403},       {"production", 200}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].environment, expected[i].environment);
    EXPECT_EQ(records[i].status, expected[i].status);
    // Version and application name are kept for the refused requests too.
    EXPECT_EQ(records[i].version, "2023.03.23.01");
    EXPECT_EQ(records[i].app_name, "vorta");
  }
  // The general request log has them too.
  EXPECT_EQ(server_->RequestsFor("/t/dict").size(), 2u);
  ASSERT_TRUE(server_->ResetDictionaryRequests());
  EXPECT_TRUE(server_->DictionaryRequests().empty());
}

TEST_F(DictionaryEndpointTest, TokensChangeAtRunTimeAndMalformedTokenDocumentsAreRefused) {
  ASSERT_TRUE(server_->SetDictionaryAnswer("{}"));
  // The test environment now takes the production token, which it refused in the test above.
  ASSERT_TRUE(server_->SetDictionaryTokens({{"dictionary_token_test", kToken}}));
  EXPECT_EQ(Post("/t/dict", kToken), 200);
  EXPECT_EQ(Post("/p/dict", kToken), 200);  // the other token stays
  // A key that belongs to another service makes the whole document fail.
  EXPECT_FALSE(server_->SetDictionaryTokens({{"appinfo_token", kToken}}));
  EXPECT_EQ(Post("/p/dict", kToken), 200);  // a refused document changes nothing
}

TEST(DictionaryEndpointStartTest, RefusesAnUnreadableOrMalformedSettingFile) {
  test::TempDir dir;
  const std::string profile = (dir.path() / "profile.json").string();
  // The number is valid JSON, so the file parses and the type of the value is what fails. The
  // other value is a marker: the error text must not repeat what the profile holds.
  test::WriteFile(profile, R"({"dictionary_token": 5, "dictionary_token_test": "SECRET-VALUE"})");
  struct Case {
    const char* name;
    std::string profile_file;
    std::string dictionary_file;
  } cases[] = {
      {"profile with a value that is not a text", profile, ""},
      {"missing profile", (dir.path() / "none.json").string(), ""},
      {"missing dictionary", "", (dir.path() / "none.json").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageServerOptions options;
    options.root = dir.path().string();
    options.https_port = -1;
    options.profile_file = c.profile_file;
    options.dictionary_file = c.dictionary_file;
    // Run inside the test rather than through PackageServerProcess, so that the result and the
    // message of Start can be read directly.
    PackageServer server(options);
    std::string error;
    EXPECT_FALSE(server.Start(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("SECRET-VALUE"), std::string::npos);
  }
}

}  // namespace
}  // namespace telvane
