// Md5: RFC 1321 message digest over the system's own implementation (OpenSSL's digest on Linux,
// CNG's MD5 provider on Windows). Feed bytes with Update, then read the digest once with HexDigest
// (32 lowercase hexadecimal digits). Of() digests one buffer. When the system cannot provide the
// digest, HexDigest returns an empty text (never a wrong digest).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace telvane {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, std::size_t size);
  // Finishes the digest; further updates start nothing new (call once).
  std::string HexDigest();

  static std::string Of(std::string_view bytes);

 private:
  // The digest bytes as lowercase hexadecimal digits.
  static std::string Hex(const unsigned char* digest, std::size_t size);

  struct State;  // the system digest's context, defined by each implementation
  State* state_;
};

}  // namespace telvane
