/*
 * Parses the signature header and checks it by computing the sign again from the parsed fields and
 * the caller's token. VerifySignature first refuses a wrong header count, a malformed value or a
 * time too far off, and only then computes and compares.
 */
#include "tools/package_server/SignatureCheck.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <cctype>

#include "platform/Md5.h"
#include "tools/package_server/DecimalNumber.h"

namespace telvane {

namespace {

std::string UpperMd5(const std::string& text) {
  std::string hex = Md5::Of(text);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

std::optional<SignatureFields> ParseSignatureHeader(std::string_view value) {
  // v=<version>;t=<time>;a=<app name>;s=<sign>. The app name may itself hold ';', so the sign is
  // taken from the last ";s=" and the app name is everything between ";a=" and it.
  if (value.substr(0, 2) != "v=") return std::nullopt;
  const std::size_t t_at = value.find(";t=");
  if (t_at == std::string_view::npos) return std::nullopt;
  // Searching from behind ";t=" keeps the length of the time text from going negative.
  const std::size_t a_at = value.find(";a=", t_at + 3);
  // For "v=1;t=100;a=A;s=B;s=" followed by 32 digits, the last match makes the app name "A;s=B".
  const std::size_t s_at = value.rfind(";s=");
  if (a_at == std::string_view::npos || s_at == std::string_view::npos || s_at < a_at) {
    return std::nullopt;
  }
  SignatureFields fields;
  fields.version = std::string(value.substr(2, t_at - 2));
  if (!ParseDecimal(value.substr(t_at + 3, a_at - t_at - 3), fields.time)) return std::nullopt;
  fields.app_name = std::string(value.substr(a_at + 3, s_at - a_at - 3));
  fields.sign = std::string(value.substr(s_at + 3));
  // VerifySignature compares 32 bytes, the length of the computed sign, so a shorter sign would be
  // read past its end.
  if (fields.sign.size() != 32) return std::nullopt;
  return fields;
}

std::string ComputeSignature(const std::string& version, const std::string& app_name,
                             std::int64_t time, const std::string& token) {
  const std::string d1 = UpperMd5(version + app_name + std::to_string(time));
  return UpperMd5(d1 + token);
}

bool VerifySignature(const httplib::Request& request, const std::string& token, std::int64_t now,
                     std::int64_t max_skew_seconds, SignatureFields* fields) {
  // With two such headers it would be unclear which one counts, so a repeated header is refused
  // like a missing one.
  if (request.get_header_value_count(kSignatureHeader) != 1) return false;
  const std::optional<SignatureFields> parsed =
      ParseSignatureHeader(request.get_header_value(kSignatureHeader));
  if (!parsed) return false;
  const std::int64_t skew = parsed->time > now ? parsed->time - now : now - parsed->time;
  // The limit itself still passes: with now 1000 and a limit of 300, time 1300 is accepted and
  // 1301 is not.
  if (skew > max_skew_seconds) return false;
  const std::string expected =
      ComputeSignature(parsed->version, parsed->app_name, parsed->time, token);
  // Compare in constant time: the sign is a secret-derived value.
  if (CRYPTO_memcmp(expected.data(), parsed->sign.data(), expected.size()) != 0) return false;
  if (fields != nullptr) *fields = *parsed;
  return true;
}

}  // namespace telvane
