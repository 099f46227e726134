#include "telemetry/StrictUtf8.h"

#include <cstddef>

#include "platform/Utf8Decoder.h"

namespace telvane {

bool IsStrictUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = DecodeUtf8(text, i);
    if (!c.valid) return false;
    // Of the one-byte characters only TAB, LF, CR and printable ASCII pass.
    if (c.length == 1 && c.codePoint != 0x09 && c.codePoint != 0x0A && c.codePoint != 0x0D &&
        (c.codePoint < 0x20 || c.codePoint > 0x7E)) {
      return false;
    }
    i += c.length;
  }
  return true;
}

}  // namespace telvane
