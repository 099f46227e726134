// MessageDigest: a message digest (MD5 or SHA-256) over the system's own implementation (OpenSSL's
// digests on Linux, CNG's providers on Windows). Feed bytes with Update, then read the digest once,
// as bytes (Digest) or as lowercase hexadecimal digits (HexDigest). Of() digests one buffer. When
// the system cannot provide the digest, or an update failed, the digest is empty (never a wrong
// one). Md5 and Sha256 name the two algorithms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace telvane {

class MessageDigest {
 public:
  enum class Algorithm { kMd5, kSha256 };

  explicit MessageDigest(Algorithm algorithm);
  ~MessageDigest();
  MessageDigest(const MessageDigest&) = delete;
  MessageDigest& operator=(const MessageDigest&) = delete;

  void Update(const void* data, std::size_t size);
  // Finishes the digest; further updates start nothing new (call one of them once).
  std::string Digest();
  std::string HexDigest();

  static std::string Of(Algorithm algorithm, std::string_view bytes);
  // The bytes as lowercase hexadecimal digits.
  static std::string Hex(std::string_view bytes);

 private:
  struct State;  // the system digest's context, defined by each implementation
  State* state_;
};

}  // namespace telvane
