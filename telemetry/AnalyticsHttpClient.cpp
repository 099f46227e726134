/*
 * Posts one body with two fixed headers through HttpPost::Send and returns that call's result,
 * with the error text set here when no handle was created.
 */
#include "telemetry/AnalyticsHttpClient.h"

#include <vector>

#include "platform/ScrambledLiteral.h"

namespace telvane {

AnalyticsHttpClient::Result AnalyticsHttpClient::Post(const std::string& url,
                                                      const std::string& body) {
  // The kit's fixed headers, in ascending byte order of their names.
  struct Header {
    std::string name, value;
  };
  const Header fixed[] = {
      {TV_TEXT("Content-Type").str(), TV_TEXT("text/plain").str()},
      {TV_TEXT("X-Record-Encoding").str(), TV_TEXT("gzip+base64").str()},
  };
  std::vector<std::string> lines;
  const std::string separator = TV_TEXT(": ").str();
  // Each entry becomes one complete header line, such as Content-Type: text/plain.
  for (const Header& h : fixed) lines.push_back(h.name + separator + h.value);

  Result result = HttpPost::Send(url, body, lines, kTimeoutMs);
  // Other failures keep the error text that HttpPost::Send supplied.
  if (!result.handleCreated) {
    result.error = TV_TEXT("analytics upload: cannot create a transfer handle").str();
  }
  return result;
}

}  // namespace telvane
