#include <openssl/evp.h>

#include <climits>

#include "platform/Base64Block.h"

namespace telvane {

bool EncodeBase64Block(std::string_view bytes, std::string& text) {
  text.clear();
  if (bytes.empty()) return true;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3)) return false;
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  if (written <= 0) return false;
  out.resize(static_cast<std::size_t>(written));
  text = std::move(out);
  return true;
}

}  // namespace telvane
