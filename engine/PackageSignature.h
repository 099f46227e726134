// PackageSignature: the signature document published beside a package's manifest. It binds the
// manifest's and the download configuration's exact bytes (by SHA-256) to a package version (a
// counter the operator raises with each release) and a validity window, signed with ECDSA P-256.
// The format is small UTF-8 text, one "name value" line each, in this order, each ending in LF:
//   telvane-package-signature 1
//   package-version <decimal, 0 ... 2^63-1>
//   issued <seconds since 1970, decimal>
//   expires <seconds since 1970, decimal>
//   manifest-sha256 <64 lowercase hexadecimal digits>
//   config-sha256 <64 lowercase hexadecimal digits>
//   signature <128 lowercase hexadecimal digits: r || s>
// The signature covers every byte before the "signature" line. Numbers have no sign and no
// leading zero; nothing else may appear; a document is at most kMaxSize bytes.
//
// Check decides whether the downloaded manifest and configuration may be used: the document must
// be present and well formed, verify with one of the keys, cover exactly those bytes, be issued no
// later than kClockSkew after now, not be valid for longer than kMaxValidity, not be expired, and
// carry a version not below the installed one; the installed version itself is accepted again only
// when issued no earlier than the installed document (an older release re-signed under the same
// number is a rollback too). Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telvane {

class PackageSignature {
 public:
  static constexpr std::size_t kMaxSize = 4096;
  static constexpr std::int64_t kClockSkew = 3600;  // seconds a document may be dated ahead
  // The longest validity (expires - issued) accepted: a frozen old release stays installable for
  // at most this long. The builder signs for at most as long.
  static constexpr std::int64_t kMaxValidDays = 365;
  static constexpr std::int64_t kMaxValidity = kMaxValidDays * 24 * 3600;

  enum class Verdict {
    kValid,
    kMissing,       // no document, or an empty one
    kMalformed,     // not in the format, or too large
    kBadSignature,  // no key verifies it, or it covers other bytes
    kExpired,
    kNotYetValid,   // issued in the future
    kRolledBack,    // version below the installed one, or the same one issued earlier
    kTooLong,       // valid for longer than kMaxValidity
  };

  struct Fields {
    std::uint64_t version = 0;
    std::int64_t issued = 0;
    std::int64_t expires = 0;
    std::string manifestSha256;  // lowercase hexadecimal
    std::string configSha256;
  };

  struct Inputs {
    bool present = false;                  // whether a document arrived at all
    std::string_view document;             // its bytes as downloaded
    std::vector<std::string> keys;         // DER public keys; one or two
    std::string_view manifest;             // bytes as downloaded
    std::string_view config;               // bytes as downloaded; empty when none was served
    std::int64_t now = 0;                  // seconds since 1970
    std::uint64_t lowestVersion = 0;       // the installed version; 0 when none
    std::int64_t lowestIssued = 0;         // its document's issue time; 0 when unknown
  };

  // The verdict; on kValid, `fields` holds what the document says.
  static Verdict Check(const Inputs& inputs, Fields* fields = nullptr);
  // A short reason text for the log ("missing", "bad signature", ...).
  static const char* ReasonText(Verdict verdict);

  // The signed part of a document for `fields` (the builder signs these bytes and appends
  // SignatureLine).
  static std::string SignedPart(const Fields& fields);
  static std::string SignatureLine(std::string_view rawSignature);

  // Parses a whole document; false when it is not exactly in the format.
  static bool Parse(std::string_view document, Fields& fields, std::string_view& signedPart,
                    std::string& rawSignature);
};

}  // namespace telvane
