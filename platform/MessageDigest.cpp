// What both systems' digests share: the hexadecimal text and the one-buffer shortcut.
#include "platform/MessageDigest.h"

namespace telvane {

std::string MessageDigest::Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0x0F]);
  }
  return hex;
}

std::string MessageDigest::HexDigest() {
  return Hex(Digest());
}

std::string MessageDigest::Of(Algorithm algorithm, std::string_view bytes) {
  MessageDigest digest(algorithm);
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

}  // namespace telvane
