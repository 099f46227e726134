// Base64Block: the system's Base64 encoder (OpenSSL on Linux, CryptBinaryToString on Windows).
// EncodeBase64Block writes `bytes` in the standard alphabet with "=" padding and no line breaks
// into `text`; false (and `text` empty) when the system cannot encode them.
// DecodeBase64Block reads exactly that form back (standard alphabet, length a multiple of four, "="
// only as the last one or two characters, no line breaks or blanks) into `bytes`; false (and
// `bytes` empty) for any other text.
#pragma once

#include <string>
#include <string_view>

namespace telvane {

bool EncodeBase64Block(std::string_view bytes, std::string& text);
bool DecodeBase64Block(std::string_view text, std::string& bytes);

// True when text has the one form DecodeBase64Block reads (shared by both systems' decoders).
bool IsBase64Block(std::string_view text);

}  // namespace telvane
