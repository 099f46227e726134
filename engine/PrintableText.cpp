/*
 * Walks the bytes once, copying printable ASCII and whole multi-byte characters and escaping
 * anything else one byte at a time.
 */
#include "engine/PrintableText.h"

#include <cstdint>
#include <cstdio>

#include "platform/ScrambledLiteral.h"
#include "platform/Utf8Decoder.h"

namespace telvane {

std::string PrintableText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    const Utf8Char c = DecodeUtf8(bytes, i);
    // C1 controls (U+0080 to U+009F) are escaped like the C0 ones.
    if (c.valid && c.length > 1 && c.codePoint >= 0xA0) {
      out.append(bytes.substr(i, c.length));
      i += c.length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, TV_TEXT("\\x%02x").c_str(), static_cast<unsigned>(byte));
    out += escaped;
    // Only one byte is consumed, so decoding is tried again at the next one: U+0085, stored as C2
    // 85, comes out as \xc2\x85.
    ++i;
  }
  return out;
}

}  // namespace telvane
