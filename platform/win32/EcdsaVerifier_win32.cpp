// ECDSA P-256 through CNG: the key's point (X, Y) becomes CNG's public key blob, which CNG checks
// is on the curve; the message is hashed with SHA-256 and CNG verifies r || s over that hash.
#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <string>

#include "platform/EcdsaVerifier.h"
#include "platform/Sha256.h"

namespace telvane {

namespace {

BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE(nullptr);
    }
    return handle;
  }();
  return provider;
}

// The point X || Y imported as a CNG key; null when CNG refuses it.
BCRYPT_KEY_HANDLE ImportKey(std::string_view point) {
  BCRYPT_ALG_HANDLE provider = Provider();
  if (provider == nullptr || point.size() % 2 != 0) return nullptr;
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = static_cast<ULONG>(point.size() / 2);
  std::string blob(sizeof header + point.size(), '\0');
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, point.data(), point.size());
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key,
                                          reinterpret_cast<PUCHAR>(blob.data()),
                                          static_cast<ULONG>(blob.size()), 0))) {
    return nullptr;
  }
  return key;
}

}  // namespace

bool EcdsaVerifier::IsUsableKey(std::string_view publicKey) {
  if (!HasP256Form(publicKey)) return false;
  BCRYPT_KEY_HANDLE key = ImportKey(Point(publicKey));
  if (key == nullptr) return false;
  BCryptDestroyKey(key);
  return true;
}

bool EcdsaVerifier::Verify(std::string_view publicKey, std::string_view message,
                           std::string_view signature) {
  if (signature.size() != kSignatureSize || !HasP256Form(publicKey)) return false;
  Sha256 sha;
  sha.Update(message.data(), message.size());
  std::string hash = sha.Digest();
  if (hash.size() != 32) return false;
  BCRYPT_KEY_HANDLE key = ImportKey(Point(publicKey));
  if (key == nullptr) return false;
  std::string sig(signature);
  const NTSTATUS status = BCryptVerifySignature(
      key, nullptr, reinterpret_cast<PUCHAR>(hash.data()), static_cast<ULONG>(hash.size()),
      reinterpret_cast<PUCHAR>(sig.data()), static_cast<ULONG>(sig.size()), 0);
  BCryptDestroyKey(key);
  return BCRYPT_SUCCESS(status);
}

}  // namespace telvane
