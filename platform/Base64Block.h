// Base64Block: the system's Base64 encoder (OpenSSL on Linux, CryptBinaryToString on Windows).
// EncodeBase64Block writes `bytes` in the standard alphabet with "=" padding and no line breaks
// into `text`; false (and `text` empty) when the system cannot encode them.
#pragma once

#include <string>
#include <string_view>

namespace telvane {

bool EncodeBase64Block(std::string_view bytes, std::string& text);

}  // namespace telvane
