/*
 * Takes the payload bits and sequence length from the lead byte, folds in six bits per
 * continuation byte, then checks the value's range; the length is at least 1, so a caller
 * advancing by it always moves on.
 */
#include "platform/Utf8Decoder.h"

#include <cstdint>

namespace telvane {

Utf8Char DecodeUtf8(std::string_view text, std::size_t at) {
  Utf8Char invalid;
  if (at >= text.size()) return invalid;
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) return Utf8Char{lead, 1, true};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return invalid;  // a continuation byte, or a lead that only starts overlong or too large forms
  }
  if (text.size() - at < length) return invalid;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return invalid;
    cp = (cp << 6) | (next & 0x3F);
  }
  // The lead's range does not exclude these: E0 80 80 passes the loop but gives 0, and ED A0 80
  // gives the surrogate D800.
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return Utf8Char{cp, length, true};
}

}  // namespace telvane
