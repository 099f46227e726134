// The kit's records as the collector of the package server receives them, and its upload faults.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/LocalTime.h"
#include "telemetry/AnalyticsTracker.h"
#include "telemetry/PropertiesNode.h"
#include "telemetry/SystemFacts.h"
#include "tests/support/LoopbackPort.h"
#include "tests/telemetry/TelemetryTestSupport.h"

namespace {

using telvane::AnalyticsTracker;
using telvane::test::ParseJson;
using telvane::test::World;

// Matches for example 2031-04-05 06:07:08.009. The parts have a fixed width and leading zeros, so
// two such strings compare as text in time order.
const std::regex kDateTime("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}");

// Gives each test a reset server and a data folder of its own. Tests build a tracker on that
// folder with Tracker() and send through TrackOne(), which holds the checks for a successful
// upload; tests of failing uploads call Track directly.
class AnalyticsWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests may rely on the
    // server and on dataDir_.
    ASSERT_TRUE(telvane::test::WorldReady());
    ASSERT_TRUE(World().server->Reset());
    dataDir_ = std::make_unique<telvane::test::TempDir>();
  }

  // A tracker for the collector, reading identity files from its own data folder.
  std::unique_ptr<AnalyticsTracker> Tracker(const std::string& appId = "wire-app") {
    // The folder is passed with its slash, in the same form as the one IdentityFiles hands to the
    // path functions.
    return std::make_unique<AnalyticsTracker>(World().server->AnalyticsUrl(), appId,
                                              dataDir_->path().string() + "/");
  }

  // Tracks one event and returns the record the collector stored for it, parsed.
  Json::Value TrackOne(AnalyticsTracker& tracker, const std::string& name,
                       const thinkingdata::PropertiesNode& properties, std::string* raw = nullptr,
                       std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    // Standard error is captured only to add the kit's own message to a failure. GoogleTest allows
    // one capture per stream at a time, so a caller must end its own stderr capture before calling
    // TrackOne; a stdout capture may stay open.
    const bool sent = tracker.Track(name, properties);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = errors;
    EXPECT_TRUE(sent) << errors << World().server->Status().toStyledString();
    const std::vector<std::string> records = World().server->Records(1);
    // Exactly one record is required, so a test that sends several events has to reset the server
    // in between. ASSERT macros cannot be used in a function that returns a value, hence
    // ADD_FAILURE and a null result.
    if (records.size() != 1) {
      ADD_FAILURE() << "expected one record, got " << records.size();
      return Json::Value();
    }
    if (raw != nullptr) *raw = records[0];
    return ParseJson(records[0]);
  }

  void WriteIdentity(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // Held by pointer so that IdentityFiles can swap in a new folder for each of its cases.
  std::unique_ptr<telvane::test::TempDir> dataDir_;
};

TEST_F(AnalyticsWireTest, RecordCarriesEveryMemberOfTheWireFormat) {
  auto tracker = Tracker();
  thinkingdata::PropertiesNode properties;
  properties.SetString("text", "value");
  properties.SetNumber("count", -42);
  // This is 2^53 + 1, the first whole number a double cannot hold. A kit that passed numbers
  // through double would send 9007199254740992.
  properties.SetNumber("big", 9007199254740993LL);
  properties.SetBool("flag", true);
  const auto before = std::chrono::system_clock::now();
  const Json::Value record = TrackOne(*tracker, "wire_event", properties);

  ASSERT_TRUE(record.isObject());
  // JsonCpp returns member names sorted, so comparing the whole list catches an extra member as
  // well as a missing one.
  EXPECT_EQ(record.getMemberNames(), (std::vector<std::string>{"#app_id", "#flush_time", "data"}));
  EXPECT_EQ(record["#app_id"].asString(), "wire-app");
  EXPECT_TRUE(std::regex_match(record["#flush_time"].asString(), kDateTime));
  ASSERT_EQ(record["data"].size(), 1u);
  const Json::Value& event = record["data"][0];
  // No identity files: no account, the distinct identifier is the device identifier.
  EXPECT_EQ(event.getMemberNames(),
            (std::vector<std::string>{"#distinct_id", "#event_name", "#time", "#type", "#uuid",
                                      "properties"}));
  EXPECT_EQ(event["#distinct_id"].asString(), World().deviceId);
  EXPECT_EQ(event["#event_name"].asString(), "wire_event");
  EXPECT_EQ(event["#type"].asString(), "track");
  // The fixed 4 and the [89ab] are the version and variant digits of a random (version 4) UUID.
  EXPECT_TRUE(std::regex_match(event["#uuid"].asString(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
  // The event time is local time of now, and not after the flush time.
  const std::string time = event["#time"].asString();
  ASSERT_TRUE(std::regex_match(time, kDateTime));
  // A text comparison is enough for this fixed-width form. Equality is allowed because both stamps
  // can fall in the same millisecond.
  EXPECT_LE(time, record["#flush_time"].asString());
  std::tm local{};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(before);
  ASSERT_TRUE(telvane::ToLocalTime(seconds, local));
  char minute[32];
  // The format stops at the hour, which gives 14 characters such as "2031-04-05 06:". That is
  // enough to tell local time from a time that is hours away in another zone.
  std::strftime(minute, sizeof minute, "%Y-%m-%d %H:", &local);
  EXPECT_EQ(time.substr(0, 14), std::string(minute)) << time;

  const Json::Value& props = event["properties"];
  EXPECT_EQ(props.getMemberNames(),
            (std::vector<std::string>{"#device_id", "#lib", "#lib_version", "#os", "big", "count",
                                      "flag", "text"}));
  EXPECT_EQ(props["#device_id"].asString(), World().deviceId);
  EXPECT_EQ(props["#lib"].asString(), "Cpp");
  EXPECT_EQ(props["#lib_version"].asString(), "1.0.0");
  EXPECT_EQ(props["#os"].asString(), "Windows");
  EXPECT_EQ(props["text"].asString(), "value");
  EXPECT_TRUE(props["count"].isInt64());
  EXPECT_EQ(props["count"].asInt64(), -42);
  EXPECT_EQ(props["big"].asInt64(), 9007199254740993LL);
  // asBool() also turns a non-zero number into true, so the type check is what rules out a flag
  // sent as 1.
  EXPECT_TRUE(props["flag"].isBool());
  EXPECT_TRUE(props["flag"].asBool());
}

TEST_F(AnalyticsWireTest, EscapesAndBytesOnTheWire) {
  auto tracker = Tracker();
  thinkingdata::PropertiesNode properties;
  const std::string mixed = "say \"hi\"\\path\tend\nline\rret/slash";
  const std::string accented = "caf\xC3\xA9";
  const std::string chinese = "\xE6\x9C\xAA\xE5\xAE\x89\xE8\xA3\x85";
  properties.SetString("mixed", mixed);
  properties.SetString("accented", accented);
  properties.SetString("chinese", chinese);
  std::string raw;
  const Json::Value record = TrackOne(*tracker, "escapes", properties, &raw);
  EXPECT_NE(raw.find("\"mixed\":\"say \\\"hi\\\"\\\\path\\tend\\nline\\rret/slash\""),
            std::string::npos)
      << raw;
  EXPECT_NE(raw.find("\"accented\":\"caf\xC3\xA9\""), std::string::npos) << raw;
  EXPECT_NE(raw.find("\"chinese\":\"" + chinese + "\""), std::string::npos) << raw;
  EXPECT_EQ(raw.find("\\u"), std::string::npos) << raw;
  const Json::Value& props = record["data"][0]["properties"];
  EXPECT_EQ(props["mixed"].asString(), mixed);
  EXPECT_EQ(props["accented"].asString(), accented);
  EXPECT_EQ(props["chinese"].asString(), chinese);
}

TEST_F(AnalyticsWireTest, CapitalKeySortsAfterPresetsAndBeforeLowerCase) {
  auto tracker = Tracker();
  thinkingdata::PropertiesNode properties;
  properties.SetString("alpha", "a");
  properties.SetString("Zebra", "z");
  properties.SetString("#custom", "c");
  std::string raw;
  TrackOne(*tracker, "order", properties, &raw);
  // Positions are taken from the raw line because parsed member names would come back sorted
  // whatever the kit sent. The order is by byte: '#' is 0x23, 'Z' 0x5A and 'a' 0x61. Within the
  // '#' keys "#custom" comes before "#device_id", so a caller's key is sorted in among the
  // presets.
  const std::size_t custom = raw.find("\"#custom\"");
  const std::size_t device = raw.find("\"#device_id\"");
  const std::size_t os = raw.find("\"#os\"");
  const std::size_t zebra = raw.find("\"Zebra\"");
  const std::size_t alpha = raw.find("\"alpha\"");
  // npos is the largest size_t, so once alpha is found the comparisons below also fail when zebra,
  // os or custom is missing.
  ASSERT_NE(alpha, std::string::npos);
  EXPECT_LT(custom, device);
  EXPECT_LT(os, zebra);
  EXPECT_LT(zebra, alpha);
}

TEST_F(AnalyticsWireTest, RejectedValuesLeaveOnlyThatPropertyOut) {
  auto tracker = Tracker();
  thinkingdata::PropertiesNode properties;
  // One value for each reason to reject: the control byte DEL, a UTF-8 continuation byte with no
  // lead byte, a two-byte encoding of '/', an encoded surrogate (U+D800), and a length one byte
  // over the limit.
  const std::string rejected[][2] = {
      {"del", "a\x7F"},
      {"lone_continuation", "\xB0"},
      {"overlong", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"too_long", std::string(8193, 'x')},
  };
  ::testing::internal::CaptureStderr();
  // The complaint comes from SetString itself, before any upload. The capture must end before
  // TrackOne opens its own.
  for (const auto& r : rejected) properties.SetString(r[0], r[1]);
  const std::string setErrors = ::testing::internal::GetCapturedStderr();
  // The limit is inclusive: 8192 bytes are kept and 8193 are not.
  properties.SetString("at_limit", std::string(8192, 'y'));
  properties.SetString("kept", "ok");
  const Json::Value record = TrackOne(*tracker, "rejections", properties);
  const Json::Value& props = record["data"][0]["properties"];
  for (const auto& r : rejected) {
    EXPECT_FALSE(props.isMember(r[0])) << r[0];
    EXPECT_NE(setErrors.find(r[0]), std::string::npos) << r[0];
  }
  // Five rejected values give five line breaks, so each rejection writes a single line.
  EXPECT_EQ(std::count(setErrors.begin(), setErrors.end(), '\n'), 5) << setErrors;
  EXPECT_EQ(props["at_limit"].asString().size(), 8192u);
  EXPECT_EQ(props["kept"].asString(), "ok");
}

TEST_F(AnalyticsWireTest, IdentityFiles) {
  struct Case {
    const char* name;
    const char* distinct;  // nullptr: no file
    const char* account;
    const char* expectedDistinct;  // nullptr: member absent
    const char* expectedAccount;
  };
  const char* device = World().deviceId.c_str();
  // Only the first line of a file counts, without its line end: "d-crlf\r\nx" gives "d-crlf". An
  // empty first line acts like a missing file, so the distinct identifier falls back to the device
  // identifier and the account is left out.
  const Case cases[] = {
      {"no files", nullptr, nullptr, device, nullptr},
      {"both files, first lines", "player-1\nsecond line\n", "acc-9\nignored", "player-1", "acc-9"},
      {"empty first lines", "\nlater", "\nlater", device, nullptr},
      {"no final line break", "d-only", "a-only", "d-only", "a-only"},
      {"windows line ends", "d-crlf\r\nx", "a-crlf\r\n", "d-crlf", "a-crlf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(World().server->Reset());
    // A new folder per case keeps the files of the previous case from being read. It has to be in
    // place before Tracker(), which takes its path from dataDir_.
    dataDir_ = std::make_unique<telvane::test::TempDir>();
    const std::string dir = dataDir_->path().string() + "/";
    if (c.distinct != nullptr)
      WriteIdentity(AnalyticsTracker::DistinctIdPath(dir, "id-app"), c.distinct);
    if (c.account != nullptr)
      WriteIdentity(AnalyticsTracker::AccountIdPath(dir, "id-app"), c.account);
    // The files are named after the application identifier, in the data folder.
    EXPECT_EQ(AnalyticsTracker::DistinctIdPath(dir, "id-app").rfind(dir + "id-app", 0), 0u);
    // Built after the files are written and with the application identifier used in their names,
    // or the tracker would not find them.
    auto tracker = Tracker("id-app");
    const Json::Value event = TrackOne(*tracker, "identity", {})["data"][0];
    if (c.expectedDistinct == nullptr)
      EXPECT_FALSE(event.isMember("#distinct_id"));
    else
      EXPECT_EQ(event["#distinct_id"].asString(), c.expectedDistinct);
    if (c.expectedAccount == nullptr)
      EXPECT_FALSE(event.isMember("#account_id"));
    else
      EXPECT_EQ(event["#account_id"].asString(), c.expectedAccount);
  }
}

TEST_F(AnalyticsWireTest, SyncIsJoinedWithExactlyOneSlash) {
  const std::string base = World().server->AnalyticsUrl();
  // Only the address is asked for and nothing is tracked, so an empty data folder will do.
  EXPECT_EQ(AnalyticsTracker(base, "a", "").CollectionUrl(), base + "/sync");
  EXPECT_EQ(AnalyticsTracker(base + "/", "a", "").CollectionUrl(), base + "/sync");
  // Both forms reach the collector's one address.
  for (const std::string& url : {base, base + "/"}) {
    // TrackOne insists on one stored record, so the record of the first address has to go before
    // the second is tried.
    ASSERT_TRUE(World().server->Reset());
    AnalyticsTracker tracker(url, "a", dataDir_->path().string() + "/");
    TrackOne(tracker, "join", {});
  }
}

TEST_F(AnalyticsWireTest, RecordLineOnStandardOutputOnlyWhenLogIsOn) {
  auto tracker = Tracker();
  ::testing::internal::CaptureStdout();
  TrackOne(*tracker, "quiet", {});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  ASSERT_TRUE(World().server->Reset());
  tracker->EnableLog(true);
  ::testing::internal::CaptureStdout();
  std::string raw;
  TrackOne(*tracker, "logged", {}, &raw);
  // The logged text must equal the record the collector stored, byte for byte, so the log can be
  // relied on to show what was sent.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "record : " + raw + "\n");
}

// Upload faults: each is a failed upload with one failure line and nothing for the caller.
TEST_F(AnalyticsWireTest, AnyAnswerButTwoHundredIsAFailure) {
  auto tracker = Tracker();
  // 201 and 204 are success codes in HTTP, yet the kit counts them as failed uploads just like
  // 500.
  for (const char* answer : {"201", "204", "500"}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(World().server->SetAnswer(answer));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(tracker->Track("fault", {}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The record itself was fine: the collector stored it before answering.
    EXPECT_EQ(World().server->Status()["accepted"].asInt(), 1);
    // The failure line repeats the body of the answer. A 204 answer has no body, so there the line
    // ends right after the prefix.
    const std::string body =
        std::string(answer) == "204" ? "" : std::string("collector answer ") + answer;
    EXPECT_EQ(err, "ThinkingAnalytics SDK send failed: " + body + "\n");
    // Brings the accepted count back to zero, so that the next answer is again checked against 1.
    ASSERT_TRUE(World().server->Reset());
  }
}

TEST_F(AnalyticsWireTest, ServerThatNeverAnswersFailsAfterAboutThreeSeconds) {
  auto tracker = Tracker();
  ASSERT_TRUE(World().server->SetAnswer("none"));
  ::testing::internal::CaptureStderr();
  // steady_clock is not moved by changes to the system time, which could otherwise distort the
  // measured wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tracker->Track("silence", {}));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The lower bound shows that the kit really waited and did not fail at once; the upper one
  // leaves a slow machine room beyond the three seconds.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
  EXPECT_LT(elapsed, std::chrono::milliseconds(8000));
  EXPECT_EQ(err.rfind("ThinkingAnalytics SDK send failed: ", 0), 0u) << err;
  // The prefix is the same for every failure, so this word is what tells a timeout from, say, a
  // refused connection.
  EXPECT_NE(err.find("Timeout"), std::string::npos) << err;
}

TEST_F(AnalyticsWireTest, RedirectIsNotFollowed) {
  auto tracker = Tracker();
  // 307 asks a client to repeat the same method and body at the new address, so a kit that
  // followed it would deliver the record elsewhere.
  ASSERT_TRUE(World().server->SetFaults(
      R"({"/analytics/sync": {"status": 307, "redirect_to": "/analytics/elsewhere/sync"}})"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(tracker->Track("moved", {}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("ThinkingAnalytics SDK send failed: ", 0), 0u) << err;
  const Json::Value requests = World().server->Requests()["requests"];
  // One request in the list means that the second address was never contacted and that the first
  // was not tried again.
  ASSERT_EQ(requests.size(), 1u) << requests.toStyledString();
  EXPECT_EQ(requests[0]["path"].asString(), "/analytics/sync");
}

TEST_F(AnalyticsWireTest, TransportFailuresGiveTheTransportErrorText) {
  // Nothing listens on a refusing port; a certificate from another authority and one of the
  // trusted authority that carries none of the names connected to are refused.
  telvane::test::TempDir pkiDir;
  std::filesystem::create_directories(pkiDir.path() / "other");
  const telvane::test::TestCertificateAuthority other(pkiDir.path() / "other");
  ASSERT_TRUE(other.ok()) << other.error();
  // Issued before the misnamed server is created, because that server is started with this
  // certificate.
  ASSERT_TRUE(World().ca->Issue("elsewhere", "DNS:elsewhere.invalid")) << World().ca->error();
  telvane::test::CollectorServer untrusted(other);
  telvane::test::CollectorServer misnamed(*World().ca, "elsewhere");
  ASSERT_TRUE(untrusted.started());
  ASSERT_TRUE(misnamed.started());
  const int refusing = telvane::test::LoopbackPort::Refusing();
  ASSERT_GT(refusing, 0);
  const std::string cases[] = {
      "http://127.0.0.1:" + std::to_string(refusing) + "/analytics",
      untrusted.AnalyticsUrl(),
      misnamed.AnalyticsUrl(),
  };
  for (const std::string& url : cases) {
    AnalyticsTracker tracker(url, "a", "");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(tracker.Track("unreachable", {})) << url;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("ThinkingAnalytics SDK send failed: ", 0), 0u) << url << ": " << err;
    // Longer than the prefix and line break together, so there must be some error text between
    // them; its wording is left open.
    EXPECT_GT(err.size(), std::string("ThinkingAnalytics SDK send failed: \n").size()) << url;
  }
  // Neither accepted nor refused: the connection failed before a record was handed over, so the
  // collector had nothing to judge.
  for (const telvane::test::CollectorServer* server : {&untrusted, &misnamed}) {
    const Json::Value status = server->Status();
    EXPECT_EQ(status["accepted"].asInt() + status["refused"].asInt(), 0);
  }
  EXPECT_EQ(World().server->Status()["accepted"].asInt(), 0);
}

TEST_F(AnalyticsWireTest, PlainHttpCollectorAlsoWorks) {
  AnalyticsTracker tracker(World().server->PlainAnalyticsUrl(), "plain",
                           dataDir_->path().string() + "/");
  // The checks are inside TrackOne, which fails unless Track succeeds and the collector stores one
  // record.
  TrackOne(tracker, "plain", {});
}

}  // namespace
