// EcdsaVerifier: checks an ECDSA signature on the curve P-256 with SHA-256 through the system's
// own cryptography (OpenSSL's EVP on Linux, CNG on Windows); nothing here computes curve
// arithmetic itself.
//   publicKey: the key as DER SubjectPublicKeyInfo (what `openssl pkey -pubout -outform DER` writes)
//              of an uncompressed P-256 point; any other key or curve is refused.
//   signature: the 64 bytes r || s (each 32 bytes, big-endian) over SHA-256(message).
// True only when the key is such a key and the signature verifies; every malformed input is a
// plain false. Both systems accept exactly the same keys. Thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace telvane {

class EcdsaVerifier {
 public:
  static constexpr std::size_t kSignatureSize = 64;

  static bool Verify(std::string_view publicKey, std::string_view message,
                     std::string_view signature);

  // True when publicKey has the accepted form and the system takes it as a key (whether a point
  // off the curve is refused here is the system's choice; Verify never accepts one).
  static bool IsUsableKey(std::string_view publicKey);

 private:
  static constexpr std::size_t kCoordinateSize = 32;
  // True when publicKey has the one DER form of a P-256 SubjectPublicKeyInfo with an uncompressed
  // point (a fixed 27-byte head, then X and Y), the same test on both systems.
  static bool HasP256Form(std::string_view publicKey);
  static std::string_view Point(std::string_view publicKey);  // X || Y of such a key
};

}  // namespace telvane
