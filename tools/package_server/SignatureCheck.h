// SignatureCheck: how the server side checks the request signature header that the installer adds
// to its web-service requests ("X-Telvane-Sign: v=<version>;t=<unix time>;a=<app name>;s=<sign>").
// sign = upper-hex MD5(upper-hex MD5(version + app_name + decimal t) + token). Endpoints that
// require a signed request call VerifySignature with their access token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
}

namespace telvane {

struct SignatureFields {
  std::string version;
  std::int64_t time = 0;
  std::string app_name;
  std::string sign;
};

inline constexpr const char* kSignatureHeader = "X-Telvane-Sign";

// Splits a header value; nothing when it is not in the expected form.
std::optional<SignatureFields> ParseSignatureHeader(std::string_view value);

// The sign for these inputs: 32 upper-case hexadecimal digits.
std::string ComputeSignature(const std::string& version, const std::string& app_name,
                             std::int64_t time, const std::string& token);

// True when the request carries one signature header whose sign matches `token` and whose time
// is within `max_skew_seconds` of `now`. `fields` receives the parsed header when given.
bool VerifySignature(const httplib::Request& request, const std::string& token, std::int64_t now,
                     std::int64_t max_skew_seconds, SignatureFields* fields = nullptr);

}  // namespace telvane
