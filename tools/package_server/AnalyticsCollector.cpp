/*
 * Receives analytics records over HTTP, judges each one strictly and keeps the outcome for control
 * requests to read. Check passes a body through the header tests, DecodeBase64, Gunzip, a strict
 * JSON parse, Canonical and CheckShape; the first failure becomes the refusal reason. Register
 * installs the handlers, which share the record lists, the in-flight counters and the answer mode
 * under mutex_. Storing an outcome signals changed_, on which the records request waits. Judging
 * and delaying happen without the lock, so one slow request doesn't hold up the others.
 */
#include "tools/package_server/AnalyticsCollector.h"

#include <httplib.h>
#include <json/json.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "platform/BoundedJson.h"
#include "platform/JsonText.h"

namespace telvane {

namespace {

// The encoded body may have 1 MiB and the unpacked record 4 MiB. Both limits are needed, since a
// small gzip body can unpack to far more than its own size.
constexpr std::size_t kMaxBodyBytes = 1u << 20;
constexpr std::size_t kMaxRecordBytes = 4u << 20;
constexpr std::size_t kMaxTextBytes = 8192;

// Maps a Base64 character to its 6-bit value, for example 'a' to 26 and '0' to 52. '=' gives -1
// like any foreign character, so DecodeBase64 has to handle padding before it calls this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Well-formed UTF-8 by decoding: no overlong forms, no surrogates, nothing above U+10FFFF, and no
// control characters other than TAB, LF and CR, no DEL.
bool IsCleanUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    // The lead byte's high bits tell how many continuation bytes follow, and its low bits start
    // the code point. E2 82 AC begins with 2, then becomes 0x82 and finally 0x20AC.
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      // A continuation byte (0x80 to 0xBF) in lead position ends up here, as does 0xF8 and above.
      return false;
    }
    // Refuses a sequence cut off by the end of the text, before the loop reads past it. The
    // subtraction can't wrap, because i is below the size here.
    if (extra > text.size() - i - 1) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Smallest code point that needs each number of extra bytes. C0 AF decodes to 0x2F with one
    // extra byte; that is below 0x80, so the overlong form is refused.
    static const std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    if (code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D) return false;
    if (code == 0x7F) return false;
    i += extra + 1;
  }
  return true;
}

// The kit's exact form of a parsed value; false (with `error`) for anything the kit never writes.
bool Canonical(const Json::Value& value, std::string& out, std::string& error) {
  // Appends to out while recursing, so out holds a partial text when this returns false. Check
  // drops it in that case.
  switch (value.type()) {
    case Json::objectValue: {
      out += '{';
      bool first = true;
      for (const std::string& key : value.getMemberNames()) {  // ascending byte order
        if (!first) out += ',';
        first = false;
        out += '"';
        // Keys go out without escaping. A record that writes a key with an escape therefore
        // differs from this output and fails the comparison in Check.
        out += key;
        out += "\":";
        if (!Canonical(value[key], out, error)) return false;
      }
      out += '}';
      return true;
    }
    case Json::arrayValue: {
      out += '[';
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (i != 0) out += ',';
        if (!Canonical(value[i], out, error)) return false;
      }
      out += ']';
      return true;
    }
    case Json::stringValue: {
      const std::string text = value.asString();
      if (!IsCleanUtf8(text)) {
        error = "text is not clean UTF-8";
        return false;
      }
      if (text.size() > kMaxTextBytes) {
        error = "text longer than 8192 bytes";
        return false;
      }
      AppendJsonString(out, text);
      return true;
    }
    case Json::intValue:
      out += std::to_string(value.asInt64());
      return true;
    case Json::uintValue:
      // Unsigned values pass as long as they fit a signed 64-bit integer; from 2^63 on they are
      // refused.
      if (!value.isInt64()) {
        error = "integer out of range";
        return false;
      }
      out += std::to_string(value.asInt64());
      return true;
    case Json::booleanValue:
      out += value.asBool() ? "true" : "false";
      return true;
    case Json::realValue:
      error = "floating-point value";
      return false;
    case Json::nullValue:
      error = "null value";
      return false;
  }
  error = "unknown value";
  return false;
}

// Tests the shape first and the number ranges second; the later conversions rely on the digits
// having been proven.
bool IsDateTime(const Json::Value& value) {
  if (!value.isString()) return false;
  const std::string text = value.asString();
  // 'd' stands for a digit and every other character for itself. The array's size includes the
  // terminator, hence the minus one: 23 characters are required.
  static const char kShape[] = "dddd-dd-dd dd:dd:dd.ddd";
  if (text.size() != sizeof kShape - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  const auto number = [&](std::size_t at, std::size_t length) {
    return std::atoi(text.substr(at, length).c_str());
  };
  // The offsets follow kShape: "2024-03-09 14:05:07.250" gives month 3, day 9, hour 14, minute 5
  // and second 7.
  const int month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
            second = number(17, 2);
  // Each field is tested on its own, so day 31 passes in any month. Second 60 passes as well, as a
  // leap second would need.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 60;
}

// Wants the 36-character form with dashes at 8, 13, 18 and 23. Hex letters must be lower case.
bool IsUuidV4(const Json::Value& value) {
  if (!value.isString()) return false;
  const std::string text = value.asString();
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Character 14 opens the third group and holds the version. Character 19 opens the fourth; its
  // top two bits must be 10, which leaves 8, 9, a and b.
  return text[14] == '4' &&
         (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

bool IsNonEmptyText(const Json::Value& value) {
  return value.isString() && !value.asString().empty();
}

// Returns an empty string for a good record, otherwise the first problem found. Looking up an
// absent member of a const Json::Value gives a null value, so the type and equality tests below
// also catch missing members.
std::string CheckShape(const Json::Value& root) {
  if (!root.isObject()) return "record is not an object";
  const std::set<std::string> envelopeKeys = {"#app_id", "#flush_time", "data"};
  for (const std::string& key : root.getMemberNames())
    if (envelopeKeys.count(key) == 0) return "unexpected envelope member " + key;
  if (!IsNonEmptyText(root["#app_id"])) return "missing #app_id";
  if (!IsDateTime(root["#flush_time"])) return "bad #flush_time";
  const Json::Value& data = root["data"];
  // The size test has to come before data[0] is read.
  if (!data.isArray() || data.size() != 1) return "data must hold exactly one event";
  const Json::Value& event = data[0];
  if (!event.isObject()) return "event is not an object";
  const std::set<std::string> eventKeys = {"#account_id", "#distinct_id", "#event_name", "#time",
                                           "#type",       "#uuid",        "properties"};
  for (const std::string& key : event.getMemberNames())
    if (eventKeys.count(key) == 0) return "unexpected event member " + key;
  // These members may be absent, but one that is present must hold non-empty text.
  for (const char* optional : {"#account_id", "#distinct_id", "#event_name"})
    if (event.isMember(optional) && !IsNonEmptyText(event[optional]))
      return std::string("empty or non-text ") + optional;
  if (!IsDateTime(event["#time"])) return "bad #time";
  if (event["#type"] != Json::Value("track")) return "bad #type";
  if (!IsUuidV4(event["#uuid"])) return "bad #uuid";
  // Unlike the envelope and the event, properties may hold further members. #device_id has to be
  // text but may be empty, while the other three presets must match exactly.
  const Json::Value& properties = event["properties"];
  if (!properties.isObject()) return "missing properties";
  if (!properties["#device_id"].isString()) return "missing #device_id";
  if (properties["#lib"] != Json::Value("Cpp")) return "bad #lib";
  if (properties["#lib_version"] != Json::Value("1.0.0")) return "bad #lib_version";
  if (properties["#os"] != Json::Value("Windows")) return "bad #os";
  return std::string();
}

// An empty indentation puts the whole value on one line, and the line feed ends it.
void SendJson(httplib::Response& res, const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  res.set_content(Json::writeString(writer, value) + "\n", "application/json");
}

}  // namespace

// Decodes groups of four characters into three bytes. White space is refused like any other
// foreign character, and empty text is refused too. After a failure, bytes may hold the groups
// decoded so far.
bool AnalyticsCollector::DecodeBase64(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.empty() || text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the final group. An '=' anywhere else
      // reaches Base64Value and is refused there.
      if (c == '=' && last && k >= 2) {
        values[k] = 0;
        ++padding;
        continue;
      }
      if (padding != 0) return false;  // data after padding
      values[k] = Base64Value(c);
      if (values[k] < 0) return false;
    }
    // "TWE=" gives 19, 22, 4 and 0, which join to 0x4D6100: the low byte is zero, and 4D 61 come
    // out. "TWF=" gives 0x4D6140, whose low byte isn't zero, so it is refused although it would
    // decode to the same two bytes.
    const std::uint32_t group = (static_cast<std::uint32_t>(values[0]) << 18) |
                                (static_cast<std::uint32_t>(values[1]) << 12) |
                                (static_cast<std::uint32_t>(values[2]) << 6) |
                                static_cast<std::uint32_t>(values[3]);
    // Canonical form: bits under the padding are zero.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
      return false;
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return true;
}

// Unpacks one gzip member and insists that it fills the input exactly. Eighteen bytes are the
// least possible: a 10-byte header and an 8-byte trailer. On failure, text may hold what was
// unpacked until then.
bool AnalyticsCollector::Gunzip(const std::string& bytes, std::string& text, std::string& error) {
  text.clear();
  // Fixed header: magic, deflate, no flags (no name, no extra), XFL 2 = maximum compression.
  if (bytes.size() < 18 || static_cast<unsigned char>(bytes[0]) != 0x1F ||
      static_cast<unsigned char>(bytes[1]) != 0x8B || bytes[2] != 8) {
    error = "not a gzip member";
    return false;
  }
  if (bytes[3] != 0) {
    error = "gzip header has flags";
    return false;
  }
  if (bytes[8] != 2) {
    error = "gzip member not written at level 9";
    return false;
  }
  z_stream stream{};
  // 31 is the largest window, 15 bits, plus 16 for the gzip wrapper. With it zlib reads the header
  // itself and verifies the trailer's checksum and length.
  if (inflateInit2(&stream, 31) != Z_OK) {
    error = "inflateInit2 failed";
    return false;
  }
  // The cast is needed because next_in is normally declared non-const; inflate only reads the
  // input.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  char chunk[16384];
  // Each pass offers a fresh 16 KiB buffer and goes on while zlib reports Z_OK. Input that stops
  // early ends the loop with another code, which is reported below as incomplete.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    text.append(chunk, sizeof chunk - stream.avail_out);
    // Tested after each chunk, so a highly compressed body is stopped at most one chunk past the
    // limit. This early return has to free the zlib state itself.
    if (text.size() > kMaxRecordBytes) {
      inflateEnd(&stream);
      error = "record too large";
      return false;
    }
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  const bool ended = result == Z_STREAM_END;
  // Input left over after the end of the stream is a second member or stray bytes; either way the
  // body isn't a single record.
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (!ended) {
    error = "gzip member incomplete or corrupt";
    return false;
  }
  if (trailing) {
    error = "bytes after the gzip member";
    return false;
  }
  return true;
}

// Works on its arguments alone and touches no member, so the handler can call it without the lock.
AnalyticsCollector::Verdict AnalyticsCollector::Check(const std::string& body,
                                                      const std::string& contentType,
                                                      const std::string& recordEncoding) {
  Verdict verdict;
  // Compared as a whole string: "text/plain; charset=utf-8" is refused.
  if (contentType != "text/plain") {
    verdict.reason = "wrong Content-Type";
    return verdict;
  }
  if (recordEncoding != "gzip+base64") {
    verdict.reason = "wrong X-Record-Encoding";
    return verdict;
  }
  if (body.size() > kMaxBodyBytes) {
    verdict.reason = "body too large";
    return verdict;
  }
  std::string compressed;
  if (!DecodeBase64(body, compressed)) {
    verdict.reason = "body is not canonical Base64";
    return verdict;
  }
  std::string error;
  // Unpacks straight into the verdict, so verdicts refused at a later step still carry the record
  // text.
  if (!Gunzip(compressed, verdict.record, error)) {
    verdict.reason = error;
    return verdict;
  }
  // Strict mode also refuses duplicate keys; a record nested too deeply is not JSON either.
  Json::Value root;
  const std::string& record = verdict.record;
  if (!ParseBoundedJson(record, root, JsonMode::kStrict)) {
    verdict.reason = "record is not JSON";
    return verdict;
  }
  // Writing the parsed value out again and comparing bytes catches differences the parser
  // forgives, such as spaces or another key order.
  std::string canonical;
  if (!Canonical(root, canonical, error)) {
    verdict.reason = error;
    return verdict;
  }
  if (canonical != record) {
    // Finds the first differing byte for the message. For {"a": 1} the canonical text is {"a":1},
    // and the space at byte 5 is reported. If one text is the start of the other, the shorter
    // length is given.
    std::size_t at = 0;
    while (at < canonical.size() && at < record.size() && canonical[at] == record[at]) ++at;
    verdict.reason =
        "record not in the exact compact form (key order, spacing or escapes) at byte " +
        std::to_string(at);
    return verdict;
  }
  verdict.reason = CheckShape(root);
  verdict.accepted = verdict.reason.empty();
  return verdict;
}

// The handlers capture this, so the collector must outlive the server's use of them.
void AnalyticsCollector::Register(httplib::Server& server) {
  server.Post("/analytics/sync", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The increment happens inside the comparison, so the peak includes this request.
      maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    }
    const Verdict verdict = Check(req.body, req.get_header_value("Content-Type"),
                                  req.get_header_value("X-Record-Encoding"));
    std::string answer;
    std::int64_t delayMs = 0;
    {
      // The outcome is stored and the answer mode copied under one lock. A mode change that comes
      // later doesn't affect this request, and a record can be read before its client has been
      // answered.
      std::lock_guard<std::mutex> lock(mutex_);
      if (verdict.accepted)
        records_.push_back(verdict.record);
      else
        refusals_.push_back(verdict.reason);
      answer = answer_;
      delayMs = delayMs_;
    }
    // Sent for refusals too; the waiting records request checks its count again each time.
    changed_.notify_all();
    // Refusals are answered at once, whatever the mode and delay are.
    if (!verdict.accepted) {
      res.status = 400;
      res.set_content(verdict.reason, "text/plain");
    } else if (answer == "none") {
      // Withheld answers are not counted as in flight: the client has long given up on them.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --inFlight_;
      }
      context_.Wait(std::chrono::milliseconds(-1));  // held until the server stops
      res.status = 503;
      // Leaves here because the count was already lowered above; reaching the end of the handler
      // would lower it twice.
      return;
    } else {
      // Waits without the lock, since holding it would stall the other handlers for the whole
      // delay. The request still counts as in flight meanwhile.
      if (delayMs > 0) context_.Wait(std::chrono::milliseconds(delayMs));
      res.status = std::atoi(answer.c_str());
      res.set_content(res.status == 200 ? "{\"code\":0}" : "collector answer " + answer,
                      "text/plain");
    }
    // Lowers the count for refused and for answered requests alike.
    std::lock_guard<std::mutex> lock(mutex_);
    --inFlight_;
  });

  server.Get("/__control/analytics/records", [this](const httplib::Request& req,
                                                    httplib::Response& res) {
    // Without a count, or with one that isn't a number, this is 0 and the stored records are
    // returned at once.
    const std::size_t wanted =
        req.has_param("count") ? std::strtoull(req.get_param_value("count").c_str(), nullptr, 10)
                               : 0;
    const long long timeoutMs =
        req.has_param("timeout_ms")
            ? std::strtoll(req.get_param_value("timeout_ms").c_str(), nullptr, 10)
            : 10000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // wait_for gives the lock up while it waits, which lets posts store their records. On timeout
    // the answer holds whatever has arrived, so the caller has to count the lines.
    std::unique_lock<std::mutex> lock(mutex_);
    // Wake at least every 100 ms so a stopping server is not held up.
    while (records_.size() < wanted && std::chrono::steady_clock::now() < deadline &&
           !context_.stopping())
      changed_.wait_for(lock, std::chrono::milliseconds(100));
    std::string text;
    for (const std::string& record : records_) text += record + "\n";
    res.set_content(text, "application/x-ndjson");
  });

  server.Get("/__control/analytics/status",
             [this](const httplib::Request&, httplib::Response& res) {
               Json::Value status(Json::objectValue);
               // One lock covers all the figures, so they belong to the same moment.
               std::lock_guard<std::mutex> lock(mutex_);
               status["accepted"] = static_cast<Json::UInt64>(records_.size());
               status["refused"] = static_cast<Json::UInt64>(refusals_.size());
               Json::Value& refusals = status["refusals"] = Json::Value(Json::arrayValue);
               for (const std::string& reason : refusals_) refusals.append(reason);
               status["in_flight"] = inFlight_;
               status["max_in_flight"] = maxInFlight_;
               status["mode"] = answer_;
               status["delay_ms"] = static_cast<Json::Int64>(delayMs_);
               SendJson(res, status);
             });

  server.Post("/__control/analytics/mode", [this](const httplib::Request& req,
                                                  httplib::Response& res) {
    // Each request sets both values: one that gives only delay_ms puts the answer back to 200, and
    // one that gives only answer clears the delay.
    const std::string answer = req.has_param("answer") ? req.get_param_value("answer") : "200";
    static const std::set<std::string> kAnswers = {"200", "201", "204", "500", "none"};
    const long long delayMs =
        req.has_param("delay_ms")
            ? std::strtoll(req.get_param_value("delay_ms").c_str(), nullptr, 10)
            : 0;
    // Both values are tested before anything is stored, so a refused request leaves the mode as it
    // was.
    if (kAnswers.count(answer) == 0 || delayMs < 0) {
      res.status = 400;
      res.set_content("answer must be 200, 201, 204, 500 or none; delay_ms >= 0\n", "text/plain");
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
    delayMs_ = delayMs;
    res.set_content("{}\n", "application/json");
  });

  server.Post("/__control/analytics/reset",
              [this](const httplib::Request&, httplib::Response& res) {
                std::lock_guard<std::mutex> lock(mutex_);
                records_.clear();
                refusals_.clear();
                // The peak restarts from the requests still running, not from 0. inFlight_ itself
                // stays, because those requests will still lower it when they finish.
                maxInFlight_ = inFlight_;
                answer_ = "200";
                delayMs_ = 0;
                res.set_content("{}\n", "application/json");
              });
}

}  // namespace telvane
