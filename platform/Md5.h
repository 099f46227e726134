// Md5: RFC 1321 message digest (over OpenSSL's implementation). Feed bytes with Update, then read
// the digest once with HexDigest (32 lowercase hexadecimal digits). Of() digests one buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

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
  EVP_MD_CTX* ctx_;
};

}  // namespace telvane
