/*
 * Accepts an address that holds no control byte and begins with one of two schemes; null gives
 * false.
 */
#include "platform/AsciiCase.h"
#include "platform/ScrambledLiteral.h"
#include "platform/WebAddress.h"

namespace telvane {

bool IsWebAddress(const char* address) {
  if (address == nullptr) return false;
  const std::string_view text(address);
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  const auto http = TV_TEXT("http://");
  const auto https = TV_TEXT("https://");
  const auto starts = [&](std::string_view prefix) {
    // Strictly longer, so the bare prefix is refused and substr stays inside the text.
    return text.size() > prefix.size() &&
           EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
  };
  return starts(http.c_str()) || starts(https.c_str());
}

}  // namespace telvane
