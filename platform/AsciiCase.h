// AsciiCase: comparison of texts without regard to ASCII letter case, the way switches, names and
// registry texts of the installer are matched. Bytes outside A-Z/a-z must be equal; the result
// does not depend on the process locale.
#pragma once

#include <string_view>

namespace telvane {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace telvane
