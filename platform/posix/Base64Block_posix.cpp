/*
 * Wraps the OpenSSL block coder, which works on int lengths and whole groups of three bytes and
 * four characters. Both directions clear the output first and fill it only on success, so a
 * failure leaves it empty; empty input succeeds with empty output.
 */
#include <openssl/evp.h>

#include <climits>

#include "platform/Base64Block.h"

namespace telvane {

bool EncodeBase64Block(std::string_view bytes, std::string& text) {
  text.clear();
  if (bytes.empty()) return true;
  // Every three bytes become four characters, so this bound keeps the encoded length within int
  // too.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3)) return false;
  // The extra byte takes the terminating zero EVP_EncodeBlock writes; one input byte needs 4 + 1.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  if (written <= 0) return false;
  out.resize(static_cast<std::size_t>(written));
  text = std::move(out);
  return true;
}

bool DecodeBase64Block(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.empty()) return true;
  if (!IsBase64Block(text) || text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  std::string out(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0 || static_cast<std::size_t>(written) != out.size()) return false;
  // The block decoder writes a zero byte for each "=": they are not data.
  std::size_t padding = 0;
  // "QQ==" decodes to three bytes; dropping two leaves the single "A".
  if (text[text.size() - 1] == '=') ++padding;
  if (text[text.size() - 2] == '=') ++padding;
  out.resize(out.size() - padding);
  bytes = std::move(out);
  return true;
}

}  // namespace telvane
