// MD5 through CNG. The algorithm provider is opened once per process and shared: a provider handle
// may create hash objects on any thread; each Md5 owns its own hash object.
#include <windows.h>

#include <bcrypt.h>

#include <new>

#include "platform/Md5.h"

namespace telvane {

namespace {

constexpr ULONG kDigestSize = 16;

BCRYPT_ALG_HANDLE Md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE(nullptr);
    }
    return handle;
  }();
  return provider;
}

}  // namespace

struct Md5::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;  // an update failed: the digest would be wrong, so none is given
};

Md5::Md5() : state_(new (std::nothrow) State) {
  if (state_ == nullptr) return;
  BCRYPT_ALG_HANDLE provider = Md5Provider();
  // The system allocates the hash object itself when no buffer is given.
  if (provider == nullptr ||
      !BCRYPT_SUCCESS(BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    state_->hash = nullptr;
  }
}

Md5::~Md5() {
  if (state_ != nullptr && state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  delete state_;
}

void Md5::Update(const void* data, std::size_t size) {
  if (state_ == nullptr || state_->hash == nullptr || state_->failed) return;
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    // CNG takes a 32-bit length; larger buffers go in pieces.
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, bytes, piece, 0))) {
      state_->failed = true;
      return;
    }
    bytes += piece;
    size -= piece;
  }
}

std::string Md5::HexDigest() {
  if (state_ == nullptr || state_->hash == nullptr || state_->failed) return std::string();
  UCHAR digest[kDigestSize];
  const bool ok = BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, kDigestSize, 0));
  // A finished hash object takes no more data; it is released here.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  if (!ok) return std::string();
  return Hex(digest, kDigestSize);
}

}  // namespace telvane
