#include <openssl/evp.h>

#include <new>

#include "platform/Md5.h"

namespace telvane {

struct Md5::State {
  EVP_MD_CTX* ctx = nullptr;
};

Md5::Md5() : state_(new (std::nothrow) State) {
  if (state_ == nullptr) return;
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx != nullptr && EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(state_->ctx);
    state_->ctx = nullptr;
  }
}

Md5::~Md5() {
  if (state_ != nullptr) EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void Md5::Update(const void* data, std::size_t size) {
  if (state_ != nullptr && state_->ctx != nullptr && size > 0)
    EVP_DigestUpdate(state_->ctx, data, size);
}

std::string Md5::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (state_ == nullptr || state_->ctx == nullptr ||
      EVP_DigestFinal_ex(state_->ctx, digest, &length) != 1) {
    return std::string();
  }
  return Hex(digest, length);
}

}  // namespace telvane
