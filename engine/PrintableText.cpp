#include "PrintableText.h"

#include <cstdint>
#include <cstdio>

#include "WideText.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// Length of the UTF-8 sequence a lead byte starts (0: not a lead byte).
std::size_t SequenceLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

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
    const std::size_t length = SequenceLength(byte);
    // C1 controls (U+0080 to U+009F) are escaped like the C0 ones.
    const bool c1 =
        byte == 0xC2 && i + 1 < bytes.size() && static_cast<std::uint8_t>(bytes[i + 1]) < 0xA0;
    if (length != 0 && !c1 && i + length <= bytes.size() && IsUtf8(bytes.substr(i, length))) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, TV_TEXT("\\x%02x").c_str(), static_cast<unsigned>(byte));
    out += escaped;
    ++i;
  }
  return out;
}

}  // namespace telvane
