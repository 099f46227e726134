// AnalyticsHttpClient: the analytics kit's upload request, sent with the transfer layer's single
// POST (net/HttpPost). Post sends one POST with a new handle: the body exactly as given, the kit's
// two fixed headers, a 3-second limit for the whole request (no signals), no redirects, and for
// HTTPS a verified certificate and host name (the deployment profile's CA bundle when it names
// one). The result says whether a response arrived and holds its status, body and headers, or the
// transport's error text (the kit's own text when no handle could be created).
#pragma once

#include <string>

#include "net/HttpPost.h"

namespace telvane {

class AnalyticsHttpClient {
 public:
  using Result = HttpPost::Result;

  static constexpr long kTimeoutMs = 3000;

  static Result Post(const std::string& url, const std::string& body);
};

}  // namespace telvane
