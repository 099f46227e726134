// MD5 and SHA-256 through CNG. Each algorithm's provider is opened once per process and shared: a
// provider handle may create hash objects on any thread; each digest owns its own hash object.
#include <windows.h>

#include <bcrypt.h>

#include <new>

#include "platform/MessageDigest.h"

namespace telvane {

namespace {

BCRYPT_ALG_HANDLE OpenProvider(const wchar_t* name) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) return nullptr;
  return handle;
}

BCRYPT_ALG_HANDLE Provider(MessageDigest::Algorithm algorithm) {
  static const BCRYPT_ALG_HANDLE md5 = OpenProvider(BCRYPT_MD5_ALGORITHM);
  static const BCRYPT_ALG_HANDLE sha256 = OpenProvider(BCRYPT_SHA256_ALGORITHM);
  return algorithm == MessageDigest::Algorithm::kSha256 ? sha256 : md5;
}

}  // namespace

struct MessageDigest::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG size = 0;  // digest bytes
  bool failed = false;  // an update failed: the digest would be wrong, so none is given
};

MessageDigest::MessageDigest(Algorithm algorithm) : state_(new (std::nothrow) State) {
  if (state_ == nullptr) return;
  state_->size = algorithm == Algorithm::kSha256 ? 32 : 16;
  BCRYPT_ALG_HANDLE provider = Provider(algorithm);
  // The system allocates the hash object itself when no buffer is given.
  if (provider == nullptr ||
      !BCRYPT_SUCCESS(BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    state_->hash = nullptr;
  }
}

MessageDigest::~MessageDigest() {
  if (state_ != nullptr && state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  delete state_;
}

void MessageDigest::Update(const void* data, std::size_t size) {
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

std::string MessageDigest::Digest() {
  if (state_ == nullptr || state_->hash == nullptr || state_->failed) return std::string();
  UCHAR digest[32];
  const bool ok = BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, state_->size, 0));
  // A finished hash object takes no more data; it is released here.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  if (!ok) return std::string();
  return std::string(reinterpret_cast<const char*>(digest), state_->size);
}

}  // namespace telvane
