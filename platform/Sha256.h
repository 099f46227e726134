// Sha256: FIPS 180-4 SHA-256 (see MessageDigest): HexDigest gives 64 lowercase hexadecimal
// digits, Digest 32 bytes, or an empty text when the system cannot provide the digest.
#pragma once

#include <string>
#include <string_view>

#include "platform/MessageDigest.h"

namespace telvane {

class Sha256 : public MessageDigest {
 public:
  Sha256() : MessageDigest(Algorithm::kSha256) {}

  static std::string Of(std::string_view bytes) {
    return MessageDigest::Of(Algorithm::kSha256, bytes);
  }
};

}  // namespace telvane
