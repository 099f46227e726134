/*
 * Turns one event into a JSON record and uploads it. The constructor fixes the collection URL and
 * the identity values; after that Track passes BuildRecord's text straight to Upload, which gzips
 * it, encodes it as Base64 and posts it. Both steps are const and only read the members, so the
 * log switch is the one piece of state that changes after construction. A failed compression or
 * post ends in a line on standard error and a false return.
 */
#include "telemetry/AnalyticsTracker.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "platform/ScrambledLiteral.h"
#include "telemetry/AnalyticsHttpClient.h"
#include "telemetry/Base64.h"
#include "telemetry/EventUuid.h"
#include "telemetry/GzipCompressor.h"
#include "telemetry/SystemFacts.h"

namespace telvane {

namespace {

// Prefix of every upload address; the collection URL is complete on its own.
constexpr ScrambledLiteral kBaseAddress("");

// First line of a text file, without its line break; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string line;
  std::getline(in, line);
  // In binary mode a CRLF file keeps its carriage return after getline, and it would become part
  // of the identifier.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void SetNow(thinkingdata::utils::TDJSONObject& object, const std::string& key) {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  // Whole seconds and the remaining milliseconds are passed separately: 1700000000123 ms gives
  // 1700000000 and 123.
  object.SetDateTime(key, static_cast<std::time_t>(ms.count() / 1000),
                     static_cast<int>(ms.count() % 1000));
}

void WriteLine(FILE* stream, const std::string& line) {
  // A stream with nothing behind it must not stop the upload; its errors are ignored.
  std::fwrite(line.data(), 1, line.size(), stream);
  // Flushed at once, so the line is not lost in the buffer if the process ends without running its
  // exit handlers.
  std::fflush(stream);
}

}  // namespace

std::string AnalyticsTracker::DistinctIdPath(const std::string& dataDir, const std::string& appId) {
  return dataDir + appId + TV_TEXT(".distinct_id").str();
}

std::string AnalyticsTracker::AccountIdPath(const std::string& dataDir, const std::string& appId) {
  return dataDir + appId + TV_TEXT(".account_id").str();
}

AnalyticsTracker::AnalyticsTracker(const std::string& serverUrl, const std::string& appId,
                                   const std::string& dataDir)
    : serverUrl_(serverUrl), appId_(appId) {
  collectionUrl_ = serverUrl;
  // Avoids a double slash: a server URL ending in "host/" and one ending in "host" both give
  // "host/sync".
  collectionUrl_ += (!serverUrl.empty() && serverUrl.back() == '/') ? TV_TEXT("sync").str()
                                                                    : TV_TEXT("/sync").str();
  distinctId_ = FirstLine(DistinctIdPath(dataDir, appId));
  // A missing file, an unreadable one and a blank first line all arrive here as an empty string,
  // so each leads to the device identifier.
  if (distinctId_.empty()) distinctId_ = GetDeviceIdentifier();
  accountId_ = FirstLine(AccountIdPath(dataDir, appId));
}

std::string AnalyticsTracker::BuildRecord(const std::string& eventName,
                                          const thinkingdata::PropertiesNode& properties) const {
  thinkingdata::utils::TDJSONObject event;
  thinkingdata::utils::TDJSONObject preset;
  SetNow(event, TV_TEXT("#time").str());
  event.SetString(TV_TEXT("#uuid").str(), NewEventUuid());
  // An empty identity or event name leaves its key out of the record altogether, rather than
  // sending an empty string.
  if (!accountId_.empty()) event.SetString(TV_TEXT("#account_id").str(), accountId_);
  if (!distinctId_.empty()) event.SetString(TV_TEXT("#distinct_id").str(), distinctId_);
  event.SetString(TV_TEXT("#type").str(), TV_TEXT("track").str());
  if (!eventName.empty()) event.SetString(TV_TEXT("#event_name").str(), eventName);
  preset.SetString(TV_TEXT("#lib_version").str(), TV_TEXT("1.0.0").str());
  preset.SetString(TV_TEXT("#os").str(), TV_TEXT("Windows").str());
  preset.SetString(TV_TEXT("#device_id").str(), GetDeviceIdentifier());
  preset.SetString(TV_TEXT("#lib").str(), TV_TEXT("Cpp").str());
  preset.Merge(properties);
  event.SetObject(TV_TEXT("properties").str(), preset);

  thinkingdata::utils::TDJSONObject envelope;
  envelope.SetObjectList(TV_TEXT("data").str(), {event});
  envelope.SetString(TV_TEXT("#app_id").str(), appId_);
  // Reads the clock again, so it can differ from the event's #time by the time taken to build the
  // record.
  SetNow(envelope, TV_TEXT("#flush_time").str());
  return envelope.ToJson();
}

bool AnalyticsTracker::Upload(const std::string& json) const {
  // Logged before compression, so the log shows readable JSON even for an upload that then fails.
  if (LogEnabled()) WriteLine(stdout, TV_TEXT("record : ").str() + json + "\n");

  std::string compressed;
  std::string error;
  if (!GzipCompressor::Compress(json, compressed, error)) {
    WriteLine(stderr, error + "\n");
    return false;
  }
  const std::string body = Base64Encode(compressed);
  const std::string url = kBaseAddress.str() + collectionUrl_;
  const AnalyticsHttpClient::Result result = AnalyticsHttpClient::Post(url, body);
  if (!result.handleCreated) WriteLine(stderr, result.error + "\n");
  // Only 200 counts: an answer of 204 or 500 is reported as a failure with the response body as
  // its detail, while no answer at all uses the transport's error text.
  if (result.responded && result.status == 200) return true;
  const std::string& detail = result.responded ? result.body : result.error;
  WriteLine(stderr, TV_TEXT("ThinkingAnalytics SDK send failed: ").str() + detail + "\n");
  return false;
}

bool AnalyticsTracker::Track(const std::string& eventName,
                             const thinkingdata::PropertiesNode& properties) {
  return Upload(BuildRecord(eventName, properties));
}

}  // namespace telvane
