// AnalyticsTracker: the state and work of the analytics kit. It is made with the server URL, the
// application identifier and the data directory; it then holds the collection URL (the server URL
// followed by "/sync", or "sync" after a trailing slash) and the two identity values read once from
// "<dataDir><appId><suffix>" files (first line each; the distinct identifier falls back to the
// device identifier, the account identifier to empty). Track builds one record for one event,
// logs it when the log switch is on, compresses, encodes and posts it, and returns when the upload
// has succeeded or failed. Failures are written to standard error and never reach the caller.
// Calls to Track must not overlap (the event reporter serialises them).
#pragma once

#include <atomic>
#include <string>

#include "telemetry/PropertiesNode.h"

namespace telvane {

class AnalyticsTracker {
 public:
  AnalyticsTracker(const std::string& serverUrl, const std::string& appId,
                   const std::string& dataDir);

  void EnableLog(bool on) { log_.store(on); }
  bool LogEnabled() const { return log_.load(); }

  // Builds and uploads one ordinary event; true when the server answered 200.
  bool Track(const std::string& eventName, const thinkingdata::PropertiesNode& properties);

  // The serialised record of one event, with both times taken now.
  std::string BuildRecord(const std::string& eventName,
                          const thinkingdata::PropertiesNode& properties) const;

  // Logs, compresses, encodes and posts one serialised record; true on a 200 answer.
  bool Upload(const std::string& json) const;

  const std::string& CollectionUrl() const { return collectionUrl_; }
  const std::string& AppId() const { return appId_; }

  // The identity files of an application in a data directory.
  static std::string DistinctIdPath(const std::string& dataDir, const std::string& appId);
  static std::string AccountIdPath(const std::string& dataDir, const std::string& appId);

 private:
  std::string serverUrl_;
  std::string appId_;
  std::string collectionUrl_;
  std::string distinctId_;
  std::string accountId_;
  std::atomic<bool> log_{false};
};

}  // namespace telvane
