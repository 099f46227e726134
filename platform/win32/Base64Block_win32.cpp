#include <windows.h>

#include <wincrypt.h>

#include "platform/Base64Block.h"

namespace telvane {

bool EncodeBase64Block(std::string_view bytes, std::string& text) {
  text.clear();
  if (bytes.empty()) return true;                        // the system call refuses an empty input
  if (bytes.size() > 0xC0000000u / 4 * 3) return false;  // the lengths are 32-bit
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const DWORD size = static_cast<DWORD>(bytes.size());
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;  // first the length with the terminator, then the text's without it
  if (!CryptBinaryToStringA(data, size, kFlags, nullptr, &length) || length == 0) return false;
  std::string out(length, '\0');
  if (!CryptBinaryToStringA(data, size, kFlags, out.data(), &length) || length > out.size()) {
    return false;
  }
  out.resize(length);
  text = std::move(out);
  return true;
}

bool DecodeBase64Block(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.empty()) return true;
  // The system decoder also takes blanks and line breaks: the form is checked first.
  if (!IsBase64Block(text) || text.size() > 0xC0000000u) return false;
  DWORD length = static_cast<DWORD>(text.size() / 4 * 3);
  std::string out(length, '\0');
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(out.data()), &length, nullptr, nullptr) ||
      length > out.size()) {
    return false;
  }
  out.resize(length);
  bytes = std::move(out);
  return true;
}

}  // namespace telvane
