// ParseDecimal: a non-negative decimal of at most 18 digits (so it fits an int64 without checks),
// as the server reads byte-range bounds and signature times. Anything else is refused.
#pragma once

#include <cstdint>
#include <string_view>

namespace telvane {

inline bool ParseDecimal(std::string_view text, std::int64_t& out) {
  if (text.empty() || text.size() > 18) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace telvane
