// The collector refuses every record that is not exactly what the kit must send, so the wire
// tests that pass through it mean something. Records here are made by hand with zlib.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "tests/telemetry/TelemetryTestSupport.h"
#include "tools/package_server/AnalyticsCollector.h"

namespace {

using telvane::test::World;

// Makes analytics records by hand, packs them with gzip and Base64, and expects the collector to
// accept the proper form and to name the fault in each altered one. One test posts the table from
// Cases to the running server over plain HTTP and compares the answer and the server's counters;
// the other hands records straight to the collector's Check. Both start from the text Record
// makes. The posting test needs the shared World and resets the server before each case.
std::string Gzip(const std::string& text, int level = 9, int windowBits = 31) {
  z_stream stream{};
  // zlib takes 31 as a window of 15 plus 16 for a gzip wrapper; 15 alone gives the zlib wrapper
  // that one of the cases needs.
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the worst case and some spare, so one call with Z_FINISH reaches the end of the
  // stream; with too little room it would stop early with Z_OK.
  std::string out(deflateBound(&stream, text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Base64(const std::string& bytes) {
  // Four characters for every three bytes begun, plus one for the zero that EVP_EncodeBlock writes
  // at the end. 4 bytes need 4 * 2 + 1 = 9, and the returned length of 8 then cuts the zero off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

const std::string kTime = "2026-12-15 12:00:00.123";
// Lower case, with 4 as version digit and 8 as variant digit; the shape test below breaks each of
// these three in turn.
const std::string kUuid = "0123abcd-0123-4123-8123-0123456789ab";

// A record in the kit's form with the event's members and properties spliced in as given.
std::string Record(const std::string& eventMembers = "", const std::string& properties = "",
                   const std::string& envelopeTail = "") {
  // Members stand in byte order without blanks, as the compact form demands. The splices bring
  // their own commas: event members end with one, while properties and the envelope tail begin
  // with one. Spliced names must keep the order too, so "#account_id" fits before "#time", and
  // "Zed" after the "#" names.
  return "{\"#app_id\":\"app\",\"#flush_time\":\"" + kTime + "\",\"data\":[{" + eventMembers +
         "\"#time\":\"" + kTime + "\",\"#type\":\"track\",\"#uuid\":\"" + kUuid +
         "\",\"properties\":{\"#device_id\":\"dev\",\"#lib\":\"Cpp\",\"#lib_version\":\"1.0.0\","
         "\"#os\":\"Windows\"" +
         properties + "}}]" + envelopeTail + "}";
}

struct Case {
  const char* name;
  std::string body;
  std::string contentType;
  // Empty means that the header is not sent at all.
  std::string encoding;
  std::string reason;  // empty: accepted
};

std::vector<Case> Cases() {
  const std::string ok = Base64(Gzip(Record()));
  const std::string ct = "text/plain";
  const std::string enc = "gzip+base64";
  std::string flagged = Gzip(Record());
  flagged[3] = 0x08;  // FNAME set, no name follows
  // A gzip member ends in 8 bytes of checksum and length, so the case that cuts 9 bytes also loses
  // the last byte of the compressed data.
  const std::string gz = Gzip(Record());
  std::string lineBroken = ok;
  lineBroken.insert(40, "\n");
  // One byte over the limit of 8192.
  std::string bigValue(8193, 'v');
  std::ifstream in(std::string(TELVANE_SOURCE_DIR) +
                   "/tests/platform/fixtures/json/nested-arrays-1000.json");
  std::stringstream nested;
  nested << in.rdbuf();
  // An unreadable fixture would leave empty text, which is no JSON either, so the nesting cases
  // could pass without any nesting.
  EXPECT_FALSE(nested.str().empty());
  // The reasons also pin the order of the checks: "ab-_" is neither gzip nor a record but must be
  // refused for its Base64, and two empty events for their number, not for their missing members.
  return {
      {"kit form accepted", ok, ct, enc, ""},
      {"with optional members",
       Base64(Gzip(Record("\"#account_id\":\"a\",\"#distinct_id\":\"d\","
                          "\"#event_name\":\"e\",",
                          ",\"Zed\":1,\"n\":-5,\"t\":\"\\\"\\\\\\t\xC3\xA9\""))),
       ct, enc, ""},
      {"wrong content type", ok, "application/x-www-form-urlencoded", enc, "Content-Type"},
      {"no record encoding header", ok, ct, "", "X-Record-Encoding"},
      {"line break in Base64", lineBroken, ct, enc, "Base64"},
      {"url-safe Base64", "ab-_", ct, enc, "Base64"},
      {"padding in the middle", "QQ==QUJD", ct, enc, "Base64"},
      {"level 6", Base64(Gzip(Record(), 6)), ct, enc, "level 9"},
      {"zlib wrapper", Base64(Gzip(Record(), 9, 15)), ct, enc, "not a gzip"},
      {"two gzip members", Base64(gz + gz), ct, enc, "after the gzip member"},
      {"header flags", Base64(flagged), ct, enc, "flags"},
      {"truncated member", Base64(gz.substr(0, gz.size() - 9)), ct, enc, "incomplete"},
      {"not JSON", Base64(Gzip("{\"#app_id\":")), ct, enc, "not JSON"},
      {"1000 nested arrays", Base64(Gzip(nested.str())), ct, enc, "not JSON"},
      {"nested arrays inside a record", Base64(Gzip(Record("", ",\"deep\":" + nested.str()))), ct,
       enc, "not JSON"},
      {"duplicate key", Base64(Gzip(Record("", ",\"k\":1,\"k\":2"))), ct, enc, "not JSON"},
      {"keys out of order", Base64(Gzip(Record("", ",\"b\":1,\"a\":2"))), ct, enc, "compact form"},
      {"blank after colon", Base64(Gzip(Record("", ",\"a\": 2"))), ct, enc, "compact form"},
      {"unicode escape", Base64(Gzip(Record("", ",\"a\":\"caf\\u00e9\""))), ct, enc,
       "compact form"},
      {"escaped slash", Base64(Gzip(Record("", ",\"a\":\"x\\/y\""))), ct, enc, "compact form"},
      {"raw tab in text", Base64(Gzip(Record("", ",\"a\":\"x\ty\""))), ct, enc, "compact form"},
      {"two events",
       Base64(Gzip("{\"#app_id\":\"app\",\"#flush_time\":\"" + kTime + "\",\"data\":[{},{}]}")), ct,
       enc, "exactly one event"},
      {"extra envelope member", Base64(Gzip(Record("", "", ",\"extra\":1"))), ct, enc,
       "envelope member"},
      {"event id member", Base64(Gzip(Record("\"#event_id\":\"x\","))), ct, enc, "event member"},
      {"empty distinct id", Base64(Gzip(Record("\"#distinct_id\":\"\","))), ct, enc,
       "#distinct_id"},
      {"floating-point value", Base64(Gzip(Record("", ",\"f\":1.5"))), ct, enc, "floating-point"},
      {"text over 8192 bytes", Base64(Gzip(Record("", ",\"big\":\"" + bigValue + "\""))), ct, enc,
       "8192"},
      {"DEL in text", Base64(Gzip(Record("", ",\"a\":\"\x7F\""))), ct, enc, "UTF-8"},
      {"lone continuation byte", Base64(Gzip(Record("", ",\"a\":\"\xB0\""))), ct, enc, "UTF-8"},
      {"surrogate", Base64(Gzip(Record("", ",\"a\":\"\xED\xA0\x80\""))), ct, enc, "UTF-8"},
  };
}

TEST(AnalyticsCollectorTest, RefusesWhatTheKitMustNotSend) {
  ASSERT_TRUE(telvane::test::WorldReady());
  httplib::Client client("127.0.0.1", World().server->httpPort());
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The counters are compared with exact numbers below, so tallies from earlier cases must be
    // gone.
    ASSERT_TRUE(World().server->Reset());
    httplib::Headers headers;
    if (!c.encoding.empty()) headers.emplace("X-Record-Encoding", c.encoding);
    const auto res = client.Post("/analytics/sync", headers, c.body, c.contentType.c_str());
    // The result is empty when no answer came, and the lines below dereference it.
    ASSERT_TRUE(res);
    const Json::Value status = World().server->Status();
    if (c.reason.empty()) {
      EXPECT_EQ(res->status, 200) << res->body;
      EXPECT_EQ(status["accepted"].asInt(), 1);
    } else {
      EXPECT_EQ(res->status, 400);
      EXPECT_NE(res->body.find(c.reason), std::string::npos) << res->body;
      EXPECT_EQ(status["accepted"].asInt(), 0);
      // A refused record must be counted as such, not merely answered with 400.
      EXPECT_EQ(status["refused"].asInt(), 1);
    }
  }
}

TEST(AnalyticsCollectorTest, ShapeChecksOfTheRecordItself) {
  // Members whose values break the record's rules, checked without the transport.
  const auto verdict = [](const std::string& json) {
    // Packing, content type and encoding are the accepted ones, so only the record's own content
    // can decide the verdict.
    return telvane::AnalyticsCollector::Check(Base64(Gzip(json)), "text/plain", "gzip+base64");
  };
  std::string record = Record();
  struct Swap {
    std::string from, to, reason;
  };
  // The two times are matched together with their keys, because the same time text stands in the
  // record twice and a bare match would change only "#flush_time".
  const Swap swaps[] = {
      {"\"#type\":\"track\"", "\"#type\":\"track_update\"", "#type"},
      {kUuid, "0123abcd-0123-1123-8123-0123456789ab", "#uuid"},
      {kUuid, "0123abcd-0123-4123-c123-0123456789ab", "#uuid"},
      {kUuid, "0123ABCD-0123-4123-8123-0123456789ab", "#uuid"},
      {"\"#flush_time\":\"" + kTime, "\"#flush_time\":\"2026-12-15T12:00:00.123", "#flush_time"},
      {"\"#time\":\"" + kTime, "\"#time\":\"2026-13-15 12:00:00.123", "#time"},
      {"\"#time\":\"" + kTime, "\"#time\":\"2026-12-15 12:00:00", "#time"},
      {"\"#lib\":\"Cpp\"", "\"#lib\":\"C\"", "#lib"},
      {"\"#lib_version\":\"1.0.0\"", "\"#lib_version\":\"1.0\"", "#lib_version"},
      {"\"#device_id\":\"dev\",", "", "#device_id"},
      {"\"#app_id\":\"app\"", "\"#app_id\":\"\"", "#app_id"},
  };
  // The unchanged record must pass first; otherwise the refusals below could have a cause other
  // than the swap.
  EXPECT_TRUE(verdict(record).accepted) << verdict(record).reason;
  for (const Swap& s : swaps) {
    std::string changed = record;
    const std::size_t at = changed.find(s.from);
    // Without a match the record would stay as it was, so a pattern that no longer fits Record
    // stops the test here by name.
    ASSERT_NE(at, std::string::npos) << s.from;
    changed.replace(at, s.from.size(), s.to);
    const auto v = verdict(changed);
    EXPECT_FALSE(v.accepted) << changed;
    EXPECT_NE(v.reason.find(s.reason), std::string::npos) << v.reason;
  }
}

}  // namespace
