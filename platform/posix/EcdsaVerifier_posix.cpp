/*
 * Checks ECDSA P-256 signatures over SHA-256 with OpenSSL. Verify tests the sizes and form first,
 * parses the key, turns the raw signature into DER and hands both to a one-shot digest check. Each
 * failure on that path, from a malformed key to a failed allocation, comes back as plain false.
 * The key is parsed anew in each call, and the OpenSSL objects are freed through the small deleter
 * types.
 */
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/EcdsaVerifier.h"

namespace telvane {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct SigFree {
  void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The key of a DER SubjectPublicKeyInfo when OpenSSL reads it whole as a P-256 key (its point on
// the curve); else null.
Pkey ReadKey(std::string_view publicKey) {
  const auto* in = reinterpret_cast<const unsigned char*>(publicKey.data());
  const unsigned char* p = in;
  // d2i_PUBKEY moves `p` past the bytes it consumed, so `in` is kept to tell whether the whole
  // input was used.
  Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKey.size())));
  if (key == nullptr || p != in + publicKey.size()) return nullptr;  // trailing bytes: not a key
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return nullptr;
  char group[64] = {};
  std::size_t groupLength = 0;
  // The EC type alone would admit other curves, such as secp384r1; "prime256v1" is OpenSSL's name
  // for P-256.
  if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength) != 1 ||
      std::strcmp(group, "prime256v1") != 0) {
    return nullptr;
  }
  return key;
}

// r || s as the DER ECDSA-Sig-Value that OpenSSL verifies.
std::string DerSignature(std::string_view raw) {
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  if (sig == nullptr) return std::string();
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  // Bytes 0 to 31 are r and 32 to 63 are s, both big-endian. The size of `raw` is not looked at
  // here, so the caller must check it first, as Verify does.
  BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds; before that they must be
  // freed here. BN_free accepts null.
  if (r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::string();
  }
  // The first call only measures. The length varies because a half with its top bit set gains a
  // zero byte: two such halves give 2 + 2 * (2 + 33) = 72 bytes.
  const int length = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (length <= 0) return std::string();
  std::string der(static_cast<std::size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  // The call advances `out`, not the string, so `der` still starts at the first byte.
  if (i2d_ECDSA_SIG(sig.get(), &out) != length) return std::string();
  return der;
}

}  // namespace

bool EcdsaVerifier::IsUsableKey(std::string_view publicKey) {
  return HasP256Form(publicKey) && ReadKey(publicKey) != nullptr;
}

bool EcdsaVerifier::Verify(std::string_view publicKey, std::string_view message,
                           std::string_view signature) {
  if (signature.size() != kSignatureSize || !HasP256Form(publicKey)) return false;
  Pkey key = ReadKey(publicKey);
  if (key == nullptr) return false;
  const std::string der = DerSignature(signature);
  if (der.empty()) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (ctx == nullptr ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return false;
  }
  // The result can be negative on an error, which would read as true without the comparison to 1.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace telvane
