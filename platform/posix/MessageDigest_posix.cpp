/*
 * Computes a message digest piece by piece with OpenSSL. The constructor prepares the context,
 * Update feeds it and Digest finishes it. A failed set-up or update is not reported when it
 * happens; it shows as an empty string from Digest.
 */
#include <openssl/evp.h>

#include <new>

#include "platform/MessageDigest.h"

namespace telvane {

struct MessageDigest::State {
  EVP_MD_CTX* ctx = nullptr;
  bool failed = false;  // an update failed: the digest would be wrong, so none is given
};

MessageDigest::MessageDigest(Algorithm algorithm) : state_(new (std::nothrow) State) {
  if (state_ == nullptr) return;
  // Any algorithm other than kSha256 selects MD5.
  const EVP_MD* md = algorithm == Algorithm::kSha256 ? EVP_sha256() : EVP_md5();
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx != nullptr && EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(state_->ctx);
    state_->ctx = nullptr;
  }
}

MessageDigest::~MessageDigest() {
  if (state_ != nullptr) EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void MessageDigest::Update(const void* data, std::size_t size) {
  if (state_ == nullptr || state_->ctx == nullptr || state_->failed || size == 0) return;
  if (EVP_DigestUpdate(state_->ctx, data, size) != 1) state_->failed = true;
}

// Returns raw bytes, not hex: 32 for SHA-256, 16 for MD5. Finalising ends the context, so this
// belongs after the last Update.
std::string MessageDigest::Digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (state_ == nullptr || state_->ctx == nullptr || state_->failed ||
      EVP_DigestFinal_ex(state_->ctx, digest, &length) != 1) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace telvane
