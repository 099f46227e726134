// The remote setup dictionary: the answer's reading as a table of answers, and the signed request
// against the local package server's dictionary service over HTTPS (test CA), whose paths and
// tokens come from the same deployment profile values as the installer's.
#include "ui/SetupDictionary.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "net/CDHttp.h"
#include "net/TransferLibrary.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestProfile.h"
#include "tools/package_server/SignatureCheck.h"

namespace telvane {
namespace {

// One answer and the flag around its parse. The initial value defaults to false, so only a row
// that starts with a set flag has to name it.
struct ParseCase {
  const char* name;
  std::string answer;
  std::string appName;
  bool expected;         // autoAgree afterwards
  bool initial = false;  // autoAgree before
};

// An answer of code 200 with these entries.
std::string Answer(const std::string& entries) {
  // The entries go between the brackets as they are: the caller puts the commas between them, and
  // an empty string gives an empty data array.
  return R"({"code": 200, "msg": "ok", "data": [)" + entries + "]}";
}

// One dictionary entry; `value` is the JSON text of "dictValue".
std::string Entry(const std::string& type, const std::string& name, const std::string& value) {
  // The value is inserted as raw JSON, so a text must bring its own quotes, and a row can also
  // pass an object to get a value of the wrong type.
  return R"({"dictType": ")" + type + R"(", "dictName": ")" + name + R"(", "dictValue": )" + value +
         "}";
}

// The pair of type and name that the parser looks for. Rows that change the letter case of either
// one expect no match.
std::string Agreement(const std::string& value) {
  return Entry("setupconfig", "autoAgreeProtocol", value);
}

// The names as the service lists them: a JSON array inside the text value.
const std::string kListed = R"("[\"alpha\",\"beta\",\"游戏\"]")";

TEST(SetupDictionaryTest, ParseSetsTheFlagOnlyForTheQuotedNameInTheFirstAgreementEntry) {
  // Once decoded, the listed value is the text ["alpha","beta","游戏"], and the name is searched for
  // together with its quotes. So "beta" is found, while "bet" is not, because no quote follows its
  // last letter. Entries with members of the wrong type are passed over, but the first agreement
  // entry decides: if it lacks the name, or has no value at all, later entries are not used.
  const ParseCase cases[] = {
      {"name listed in quotes", Answer(Agreement(kListed)), "beta", true},
      {"non-ASCII name listed", Answer(Agreement(kListed)), "游戏", true},
      {"bare name without quotes", Answer(Agreement(R"("alpha,beta")")), "beta", false},
      {"name differing in letter case", Answer(Agreement(kListed)), "Beta", false},
      {"beginning of a longer name", Answer(Agreement(kListed)), "bet", false},
      {"name not listed", Answer(Agreement(kListed)), "gamma", false},
      {"agreement entry after entries of other kinds",
       Answer(Entry("setupconfig", "otherSwitch", R"("\"gamma\"")") + "," +
              Entry("ui", "autoAgreeProtocol", R"("\"gamma\"")") + "," +
              Agreement(R"("\"gamma\"")")),
       "gamma", true},
      {"only the first of two agreement entries is searched",
       Answer(Agreement(R"("[\"alpha\"]")") + "," + Agreement(R"("[\"gamma\"]")")), "gamma", false},
      {"type differing in letter case", Answer(Entry("SetupConfig", "autoAgreeProtocol", kListed)),
       "alpha", false},
      {"name of the entry differing in letter case",
       Answer(Entry("setupconfig", "autoagreeprotocol", kListed)), "alpha", false},
      {"data empty", Answer(""), "alpha", false},
      {"data missing", R"({"code": 200})", "alpha", false},
      {"data an object", R"({"code": 200, "data": {"dictValue": "\"alpha\""}})", "alpha", false},
      {"code other than 200", R"({"code": 500, "data": [)" + Agreement(kListed) + "]}", "alpha",
       false},
      {"code missing", R"({"data": [)" + Agreement(kListed) + "]}", "alpha", false},
      {"code as text", R"({"code": "200", "data": [)" + Agreement(kListed) + "]}", "alpha", false},
      {"code 200 written as a real number",
       R"({"code": 200.0, "data": [)" + Agreement(kListed) + "]}", "alpha", true},
      {"comments are allowed", "// dictionary\n" + Answer("/* the switch */ " + Agreement(kListed)),
       "alpha", true},
      {"not JSON", "<html>502 Bad Gateway</html>", "alpha", false},
      {"empty answer", "", "alpha", false},
      {"root an array", "[" + Answer(Agreement(kListed)) + "]", "alpha", false},
      {"root a text", R"("\"alpha\"")", "alpha", false},
      {"nested deeper than allowed",
       std::string(200, '[') + Answer(Agreement(kListed)) + std::string(200, ']'), "alpha", false},
      {"entries that are not objects are skipped",
       Answer(R"("setupconfig", 7, null, ["autoAgreeProtocol"], )" + Agreement(kListed)), "alpha",
       true},
      {"entry with a value of another type is skipped",
       Answer(Agreement(R"({"names": ["alpha"]})") + "," + Agreement(kListed)), "alpha", true},
      {"entry with a type member of another type is skipped",
       Answer(R"({"dictType": ["setupconfig"], "dictName": "autoAgreeProtocol",)"
              R"( "dictValue": "\"gamma\""},)" +
              Agreement(R"("\"alpha\"")")),
       "alpha", true},
      {"agreement entry without a value ends the walk",
       Answer(R"({"dictType": "setupconfig", "dictName": "autoAgreeProtocol"},)" +
              Agreement(kListed)),
       "alpha", false},
      {"a set flag is never cleared", R"({"code": 500})", "alpha", true, true},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool autoAgree = c.initial;
    // The return value is false for every row, including those where the name is found. The
    // outcome comes back only through the flag, so callers must not read the return value as "not
    // agreed".
    EXPECT_FALSE(ParseSetupDictionary(c.answer, c.appName, autoAgree));
    EXPECT_EQ(autoAgree, c.expected);
  }
}

TEST(SetupDictionaryTest, FixedTextsReachTheLibraryOnlyScrambled) {
  std::ifstream in(TELVANE_UI_LIBRARY_PATH, std::ios::binary);
  const std::string library((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unopened or cut-off file would make the searches below succeed for the wrong reason, so a
  // minimum size is required first.
  ASSERT_GT(library.size(), 10000u);
  EXPECT_NE(library.find("ParseBoundedJson"), std::string::npos);  // the search sees plain names
  for (const char* text : {"autoAgreeProtocol", "setupconfig", "2023.03.23.01", "dictValue",
                           "Content-Type:application/json"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(library.find(text), std::string::npos);
  }
}

// The server's paths and tokens; the installer's profile points at the same paths on its port.
constexpr const char* kPath = "/api/stock/public/stock/dict/get";
// This is the production path with "/test" in front, so the path alone shows which mode sent a
// request.
constexpr const char* kTestPath = "/test/api/stock/public/stock/dict/get";
// The two tokens must differ. The rows with swapped tokens and with the test token on the
// production endpoint expect 403 only because a signature made with one does not match the other.
constexpr const char* kToken = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";
constexpr const char* kTestToken = "F9E8D7C6B5A4938271605F4E3D2C1B0A";

// Members are destroyed in reverse order, so the server object goes first, then the authority, and
// last the folder that holds the files both of them use. Keep the folder declared first.
struct Shared {
  test::TempDir dir;
  std::unique_ptr<test::TestCertificateAuthority> ca;
  std::unique_ptr<test::PackageServerProcess> server;
};

// Null outside the run of the environment: set at the start of its SetUp and cleared in TearDown.
Shared* g_shared = nullptr;

// One server per process; the installer's profile (read once per process) points at it.
class ServerEnvironment : public ::testing::Environment {
 public:
  // The order matters: the folders must exist before the authority and the server use them, the
  // server needs the certificate and key files, and the installer's profile needs the address of
  // the running server. An assertion that fails here leaves the function at once, so the later
  // steps do not run.
  void SetUp() override {
    g_shared = new Shared;
    const auto& base = g_shared->dir.path();
    std::filesystem::create_directories(base / "ca");
    std::filesystem::create_directories(base / "root");
    g_shared->ca = std::make_unique<test::TestCertificateAuthority>(base / "ca");
    ASSERT_TRUE(g_shared->ca->ok()) << g_shared->ca->error();
    test::PackageServerProcess::Options options;
    options.cert_file = g_shared->ca->cert_file();
    options.key_file = g_shared->ca->key_file();
    options.dictionary_json = Answer(Agreement(kListed));
    // These URLs are set before the server has started and carry no port. The installer's profile
    // below gets its URLs from the started server instead.
    options.profile = {{"dictionary_url", std::string("https://127.0.0.1") + kPath},
                       {"dictionary_url_test", std::string("https://127.0.0.1") + kTestPath},
                       {"dictionary_token", kToken},
                       {"dictionary_token_test", kTestToken}};
    g_shared->server =
        std::make_unique<test::PackageServerProcess>((base / "root").string(), options);
    ASSERT_TRUE(g_shared->server->ok()) << g_shared->server->error();
    // This must come before any code reads the profile, since a later change would have no effect
    // in this process. The authority's file is passed as the CA bundle so that the server's test
    // certificate can be verified.
    ASSERT_TRUE(test::TestProfile::Activate(
        base / "profile.json", {{"dictionary_url", g_shared->server->https_url(kPath)},
                                {"dictionary_url_test", g_shared->server->https_url(kTestPath)},
                                {"dictionary_token", kToken},
                                {"dictionary_token_test", kTestToken},
                                {"ca_bundle", g_shared->ca->ca_file()}}));
    TransferLibrary::Init();
  }
  void TearDown() override {
    delete g_shared;
    g_shared = nullptr;
  }
};

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here; the variable exists only to make the call happen.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

class SetupDictionaryServerTest : public ::testing::Test {
 protected:
  // All tests share one server, so each starts again with no recorded dictionary requests, the
  // standard answer and matching tokens. Without this, the tokens set by the refused-signature
  // test would break whichever test runs after it.
  void SetUp() override {
    ASSERT_NE(g_shared, nullptr);
    server().Reset();
    ASSERT_TRUE(server().ResetDictionaryRequests());
    ASSERT_TRUE(server().SetDictionaryAnswer(Answer(Agreement(kListed))));
    ASSERT_TRUE(server().SetDictionaryTokens(
        {{"dictionary_token", kToken}, {"dictionary_token_test", kTestToken}}));
  }
  static test::PackageServerProcess& server() { return *g_shared->server; }
};

TEST_F(SetupDictionaryServerTest, EachModeSendsItsSignedRequestToItsOwnEndpoint) {
  struct Case {
    bool testMode;
    const char* environment;
    const char* path;
  } cases[] = {{false, "production", kPath}, {true, "test", kTestPath}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    // Cleared again for each mode, so that the single request expected below is the one this mode
    // sent.
    ASSERT_TRUE(server().ResetDictionaryRequests());
    bool autoAgree = false;
    // False is expected although the fetch succeeds; success shows in the flag, which is set
    // because "alpha" is in the standard answer.
    EXPECT_FALSE(FetchSetupDictionary(c.testMode, "alpha", autoAgree));
    EXPECT_TRUE(autoAgree);
    const auto requests = server().DictionaryRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].environment, c.environment);
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].status, 200);  // the signature matched this environment's token
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].version, "2023.03.23.01");
    EXPECT_EQ(requests[0].app_name, "vorta");
    // The server's general request log is a second record, read here for the HTTP method and to
    // show that exactly one request reached this mode's path.
    const auto logged = server().RequestsFor(c.path);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].method, "POST");
  }
}

TEST_F(SetupDictionaryServerTest, AnswerWithoutTheNameLeavesTheFlagUnset) {
  bool autoAgree = false;
  EXPECT_FALSE(FetchSetupDictionary(false, "gamma", autoAgree));
  EXPECT_FALSE(autoAgree);
  // One recorded request shows that the flag stayed false because of the answer's content, not
  // because nothing was sent.
  ASSERT_EQ(server().DictionaryRequests().size(), 1u);
}

TEST_F(SetupDictionaryServerTest, ARefusedSignatureLeavesTheFlagUnchanged) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> serverTokens;
  } cases[] = {
      {"other tokens",
       {{"dictionary_token", std::string(32, 'A')},
        {"dictionary_token_test", std::string(32, 'B')}}},
      // Each mode must sign with its own environment's token, never the other's.
      {"tokens swapped", {{"dictionary_token", kTestToken}, {"dictionary_token_test", kToken}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server().SetDictionaryTokens(c.serverTokens));
    // Both modes run against each set of tokens. With swapped tokens, production signs with its
    // own token while the server checks against the test one, so both modes must be refused.
    for (const bool testMode : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (testMode ? ", test mode" : ", production"));
      ASSERT_TRUE(server().ResetDictionaryRequests());
      bool autoAgree = false;
      EXPECT_FALSE(FetchSetupDictionary(testMode, "alpha", autoAgree));
      EXPECT_FALSE(autoAgree);
      const auto requests = server().DictionaryRequests();
      // Exactly one request also means that a refusal is not followed by a second attempt.
      ASSERT_EQ(requests.size(), 1u);
      // The status proves that the server received and refused the request; a failed connection
      // would leave the flag false as well.
      EXPECT_EQ(requests[0].status, 403);
    }
  }
}

// Checks the server's own rules with headers built by hand, so that the 200 and 403 results in the
// other tests carry meaning.
TEST_F(SetupDictionaryServerTest, ServerRefusesStaleFutureAndForeignSignatures) {
  // Read once, so all rows are offsets from the same moment. The 400 and 3600 second offsets must
  // lie outside the server's allowed skew, while the fresh row must stay inside it for as long as
  // the loop takes.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  struct Case {
    const char* name;
    std::int64_t time;
    const char* token;
    bool withHeader;
    long expected;
  } cases[] = {
      {"fresh", now, kToken, true, 200},
      {"an hour old", now - 3600, kToken, true, 403},
      {"just past the allowed skew", now - 400, kToken, true, 403},
      {"an hour ahead", now + 3600, kToken, true, 403},
      {"the test token on the production endpoint", now, kTestToken, true, 403},
      {"no signature", now, kToken, false, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each row keeps headers from adding up. The last row depends on this, as it
    // must send no signature at all.
    CDHttp http;
    const std::string url = server().https_url(kPath);
    http.set_url(url.c_str());
    http.add_header("Content-Type:application/json");
    if (c.withHeader) {
      // The same time goes into the header and into the signature, so the old and future rows are
      // correctly signed and are refused for their time alone.
      http.add_header(std::string(kSignatureHeader) +
                      ": v=2023.03.23.01;t=" + std::to_string(c.time) +
                      ";a=vorta;s=" + ComputeSignature("2023.03.23.01", "vorta", c.time, c.token));
    }
    // The post must return true for the 403 rows too: it tells that the exchange took place, and
    // only the status tells whether the server accepted it.
    ASSERT_TRUE(http.http_post("{}"));
    EXPECT_EQ(http.get_status(), c.expected);
  }
}

}  // namespace
}  // namespace telvane
