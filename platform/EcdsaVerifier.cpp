// What both systems' verifiers share: the one accepted key form.
#include "platform/EcdsaVerifier.h"

#include <cstring>

namespace telvane {

namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING { 0x04 (uncompressed) ...
constexpr unsigned char kP256SpkiHead[] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

}  // namespace

bool EcdsaVerifier::HasP256Form(std::string_view publicKey) {
  return publicKey.size() == sizeof kP256SpkiHead + 2 * kCoordinateSize &&
         std::memcmp(publicKey.data(), kP256SpkiHead, sizeof kP256SpkiHead) == 0;
}

std::string_view EcdsaVerifier::Point(std::string_view publicKey) {
  return publicKey.substr(sizeof kP256SpkiHead);
}

}  // namespace telvane
