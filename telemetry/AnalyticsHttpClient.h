// AnalyticsHttpClient: the analytics kit's own small HTTP client on libcurl. Post sends one POST
// with a new handle: the body exactly as given, the kit's two fixed headers, a 3-second limit for
// the whole request (no signals), no redirects, and for HTTPS a verified certificate and host name
// (the deployment profile's CA bundle when it names one). The result says whether a response
// arrived and holds its status, body and headers, or the transport's error text.
#pragma once

#include <map>
#include <string>

namespace telvane {

class AnalyticsHttpClient {
 public:
  struct Result {
    bool handleCreated = false;
    bool responded = false;  // a status line arrived
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // collected, not used
    std::string error;                           // transport error text when no response
  };

  static constexpr long kTimeoutMs = 3000;

  static Result Post(const std::string& url, const std::string& body);
};

}  // namespace telvane
