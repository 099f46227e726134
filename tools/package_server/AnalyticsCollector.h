// AnalyticsCollector: the package server's analytics collection endpoint, a strict stand-in for the
// collection server the installer reports to.
//
//   POST /analytics/sync                 one record: Base64 text of a gzip member of the JSON
//   record.
//                                        Checked (Check below); an accepted record is stored and
//                                        answered as the answer mode says (200 by default), a
//                                        refused one is answered 400 with the reason.
//   GET  /__control/analytics/records    the accepted records, one JSON line each, in arrival
//   order.
//                                        ?count=N&timeout_ms=T waits (at most T, default 10000 ms)
//                                        until N records are stored.
//   GET  /__control/analytics/status     {"accepted", "refused", "refusals": [reason...],
//                                        "in_flight", "max_in_flight", "mode", "delay_ms"}
//   POST /__control/analytics/mode       ?answer=200|201|204|500|none[&delay_ms=N]: how accepted
//                                        records are answered from now on; "none" never answers
//                                        (the request is held until the server stops and is
//                                        not counted in "in_flight").
//   POST /__control/analytics/reset      clears records, refusals and counters; answer 200.
//
// Check accepts a record only when all of this holds: the body is canonical Base64; it decodes to
// exactly one gzip member written at compression level 9; the JSON is the kit's exact compact
// form (every object's keys in ascending byte order, no white space, only the kit's escapes, no
// \u escapes, integers only); the envelope has exactly "#app_id", "#flush_time" and "data" with one
// event; the event has "#time", "#type" = "track", a version-4 "#uuid", "properties", and at most
// the optional non-empty "#account_id", "#distinct_id", "#event_name"; the properties hold the
// presets "#device_id", "#lib" = "Cpp", "#lib_version" = "1.0.0", "#os" = "Windows"; both times
// are "YYYY-MM-DD hh:mm:ss.mmm"; every text is strict UTF-8 of at most 8192 bytes; and the request
// carries "Content-Type: text/plain" and "X-Record-Encoding: gzip+base64".
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/package_server/ServerContext.h"
#include "tools/package_server/ServerModule.h"

namespace telvane {

class AnalyticsCollector : public ServerModule {
 public:
  struct Verdict {
    bool accepted = false;
    std::string reason;  // why it was refused
    std::string record;  // the decoded JSON text
  };

  explicit AnalyticsCollector(ServerContext& context) : context_(context) {}
  void Register(httplib::Server& server) override;

  static Verdict Check(const std::string& body, const std::string& contentType,
                       const std::string& recordEncoding);

  // Strict decoders, exposed for tests.
  static bool DecodeBase64(const std::string& text, std::string& bytes);
  static bool Gunzip(const std::string& bytes, std::string& text, std::string& error);

 private:
  ServerContext& context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> records_;
  std::vector<std::string> refusals_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  std::string answer_ = "200";
  std::int64_t delayMs_ = 0;
};

}  // namespace telvane
