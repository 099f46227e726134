/*
 * Reads a P-256 private key from a PEM file and signs data with it through OpenSSL. Load must
 * succeed first: until then Sign fails and PublicKey returns an empty string. Sign converts
 * OpenSSL's variable-length DER signature into a fixed 64 bytes.
 */
#include "tools/package_builder/PackageSigner.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>

namespace telvane {

struct PackageSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

// Both are defined here because the unique_ptr can delete a Key only where the type is complete.
PackageSigner::PackageSigner() = default;
PackageSigner::~PackageSigner() = default;

bool PackageSigner::Load(const std::string& pemPath, std::string& error) {
  // The old key goes first and the new one is stored only after both checks, so a failed Load
  // leaves no key at all.
  key_.reset();
  std::FILE* in = std::fopen(pemPath.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot open the signing key " + pemPath;
    return false;
  }
  auto key = std::make_unique<Key>();
  key->pkey = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  char group[64] = {};
  std::size_t length = 0;
  if (key->pkey == nullptr) {
    error = "the signing key is no PEM private key: " + pemPath;
    return false;
  }
  if (EVP_PKEY_get_base_id(key->pkey) != EVP_PKEY_EC ||
      EVP_PKEY_get_group_name(key->pkey, group, sizeof group, &length) != 1 ||
      std::strcmp(group, "prime256v1") != 0) {
    error = "the signing key is not an ECDSA P-256 key: " + pemPath;
    return false;
  }
  key_ = std::move(key);
  return true;
}

bool PackageSigner::Sign(std::string_view data, std::string& rawSignature,
                         std::string& error) const {
  // Set in advance so that each early return carries a reason; success clears it.
  error = "signing failed";
  if (key_ == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return false;
  std::size_t size = 0;
  std::string der;
  // The call without a buffer gives only the largest possible size, 72 bytes for P-256. The real
  // signature is often 70 or 71, hence the second resize.
  bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
            EVP_DigestSign(ctx, nullptr, &size,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  if (ok) {
    der.resize(size);
    ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(der.data()), &size,
                        reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    der.resize(size);
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) return false;
  // DER ECDSA-Sig-Value to r || s, each left-padded to 32 bytes.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (sig == nullptr) return false;
  unsigned char raw[64];
  // DER drops leading zero bytes, so an r of 31 bytes is stored with raw[0] = 0.
  ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32) == 32 &&
       BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  if (!ok) return false;
  rawSignature.assign(reinterpret_cast<const char*>(raw), sizeof raw);
  error.clear();
  return true;
}

std::string PackageSigner::PublicKey() const {
  if (key_ == nullptr) return std::string();
  const int length = i2d_PUBKEY(key_->pkey, nullptr);
  if (length <= 0) return std::string();
  std::string der(static_cast<std::size_t>(length), '\0');
  // i2d_PUBKEY advances the pointer it is given, so it gets a copy and `der` keeps its start.
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_PUBKEY(key_->pkey, &out) != length) return std::string();
  return der;
}

}  // namespace telvane
