// The URI scheme rule shared by the URL handler layers: a letter, then letters, digits, '+', '-'
// or '.', at most 64 bytes.
#include <string>

#include "platform/UrlHandler.h"

namespace telvane {

namespace {

constexpr std::size_t kMaxSchemeBytes = 64;

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsUrlScheme(const std::string& scheme) {
  if (scheme.empty() || scheme.size() > kMaxSchemeBytes || !IsAsciiLetter(scheme[0])) return false;
  for (char c : scheme) {
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace telvane
