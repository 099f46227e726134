// Md5: RFC 1321 message digest (see MessageDigest): HexDigest gives 32 lowercase hexadecimal
// digits, or an empty text when the system cannot provide the digest.
#pragma once

#include <string>
#include <string_view>

#include "platform/MessageDigest.h"

namespace telvane {

class Md5 : public MessageDigest {
 public:
  Md5() : MessageDigest(Algorithm::kMd5) {}

  static std::string Of(std::string_view bytes) { return MessageDigest::Of(Algorithm::kMd5, bytes); }
};

}  // namespace telvane
