/*
 * Reads, judges and writes the signature document. Parse walks the lines in their fixed order by
 * cutting each from the front of one view, and Check takes its result through the signature,
 * digest, time and version tests. SignedPart and SignatureLine write the same layout, so a change
 * to a line's name, order or spacing must be made on both sides.
 */
#include "engine/PackageSignature.h"

#include <limits>

#include "platform/EcdsaVerifier.h"
#include "platform/MessageDigest.h"
#include "platform/Sha256.h"

namespace telvane {

namespace {

// The line feed belongs to the constant, so a first line ending in 10 instead of 1 does not match.
constexpr std::string_view kHeader = "telvane-package-signature 1\n";

// Length and case are both fixed, so a digest has one spelling and can be compared as text.
bool IsLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Expects a digit that IsLowerHex has accepted: '7' gives 7 and 'f' gives 15.
int HexValue(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

// A decimal number without sign or leading zero, at most `limit`.
bool ParseNumber(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
  // Nineteen digits make at most 10^19 - 1, which fits 64 unsigned bits, so the loop cannot wrap
  // before the limit is tested.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= limit;
}

// Takes the next line "name value\n" from `rest`; false when it is not that.
bool TakeLine(std::string_view& rest, std::string_view name, std::string_view& value) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) return false;
  const std::string_view line = rest.substr(0, end);
  // The size test comes first because it guarantees that line[name.size()] exists.
  if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
      line[name.size()] != ' ') {
    return false;
  }
  // A view into the document, valid only while the document's bytes are.
  value = line.substr(name.size() + 1);
  rest.remove_prefix(end + 1);
  return true;
}

}  // namespace

// On false, fields may already be partly filled, so the outputs count only after true.
bool PackageSignature::Parse(std::string_view document, Fields& fields,
                             std::string_view& signedPart, std::string& rawSignature) {
  if (document.size() > kMaxSize || document.substr(0, kHeader.size()) != kHeader) return false;
  std::string_view rest = document.substr(kHeader.size());
  std::string_view version, issued, expires, manifest, config, signature;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t number = 0;
  if (!TakeLine(rest, "package-version", version) || !ParseNumber(version, kMax, fields.version)) {
    return false;
  }
  if (!TakeLine(rest, "issued", issued) || !ParseNumber(issued, kMax, number)) return false;
  fields.issued = static_cast<std::int64_t>(number);
  if (!TakeLine(rest, "expires", expires) || !ParseNumber(expires, kMax, number)) return false;
  fields.expires = static_cast<std::int64_t>(number);
  if (!TakeLine(rest, "manifest-sha256", manifest) || !IsLowerHex(manifest, 64)) return false;
  if (!TakeLine(rest, "config-sha256", config) || !IsLowerHex(config, 64)) return false;
  // Taken before the signature line is cut off: rest starts at that line here, so what precedes it
  // is exactly the signed bytes.
  signedPart = document.substr(0, document.size() - rest.size());
  if (!TakeLine(rest, "signature", signature) || !IsLowerHex(signature, 128) || !rest.empty()) {
    return false;
  }
  fields.manifestSha256 = std::string(manifest);
  fields.configSha256 = std::string(config);
  rawSignature.clear();
  // Two digits make one byte: "1f" gives 1 * 16 + 15 = 31, and 128 digits give 64 bytes.
  for (std::size_t i = 0; i < signature.size(); i += 2) {
    rawSignature.push_back(static_cast<char>(HexValue(signature[i]) * 16 + HexValue(signature[i + 1])));
  }
  return true;
}

// The first failing test decides the verdict. The times and version are judged only after the
// signature and both digests match, since until then anyone could have written them.
PackageSignature::Verdict PackageSignature::Check(const Inputs& inputs, Fields* out) {
  if (!inputs.present || inputs.document.empty()) return Verdict::kMissing;
  Fields fields;
  std::string_view signedPart;
  std::string signature;
  if (!Parse(inputs.document, fields, signedPart, signature)) return Verdict::kMalformed;
  bool verified = false;
  // One matching key is enough; an empty key list leaves verified false and ends in kBadSignature.
  for (const std::string& key : inputs.keys) {
    if (EcdsaVerifier::Verify(key, signedPart, signature)) {
      verified = true;
      break;
    }
  }
  // A document signed over other bytes is as bad as a forged one.
  if (!verified || fields.manifestSha256 != Sha256::Of(inputs.manifest) ||
      fields.configSha256 != Sha256::Of(inputs.config)) {
    return Verdict::kBadSignature;
  }
  // Both times are at most 2^63-1 and not negative, so the difference cannot overflow.
  if (fields.expires - fields.issued > kMaxValidity) return Verdict::kTooLong;
  // With now at 10000, an issue time of 13600 still passes and 13601 does not.
  if (fields.issued > inputs.now && fields.issued - inputs.now > kClockSkew) {
    return Verdict::kNotYetValid;
  }
  // The second named by expires already counts as expired.
  if (fields.expires <= inputs.now) return Verdict::kExpired;
  // With version 7 issued at 500 installed, version 7 issued at 499 is refused, while version 8
  // passes whatever its issue time.
  if (fields.version < inputs.lowestVersion ||
      (fields.version == inputs.lowestVersion && fields.issued < inputs.lowestIssued)) {
    return Verdict::kRolledBack;
  }
  // Any other verdict leaves the caller's fields untouched.
  if (out != nullptr) *out = fields;
  return Verdict::kValid;
}

const char* PackageSignature::ReasonText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kValid:
      return "valid";
    case Verdict::kMissing:
      return "missing";
    case Verdict::kMalformed:
      return "malformed";
    case Verdict::kBadSignature:
      return "bad signature";
    case Verdict::kExpired:
      return "expired";
    case Verdict::kNotYetValid:
      return "not yet valid";
    case Verdict::kRolledBack:
      return "rolled back";
    case Verdict::kTooLong:
      return "validity too long";
  }
  return "malformed";
}

// These bytes must equal what Parse cuts out as the signed part, or the signature would not
// verify; std::to_string adds no leading zeros, as ParseNumber requires.
std::string PackageSignature::SignedPart(const Fields& fields) {
  std::string text(kHeader);
  text += "package-version " + std::to_string(fields.version) + "\n";
  text += "issued " + std::to_string(fields.issued) + "\n";
  text += "expires " + std::to_string(fields.expires) + "\n";
  text += "manifest-sha256 " + fields.manifestSha256 + "\n";
  text += "config-sha256 " + fields.configSha256 + "\n";
  return text;
}

// The length is not tested here; Parse accepts the line only for a 64-byte signature.
std::string PackageSignature::SignatureLine(std::string_view rawSignature) {
  return "signature " + MessageDigest::Hex(rawSignature) + "\n";
}

}  // namespace telvane
