// Utf8Decoder: the one UTF-8 decoder of the installer's text checks and conversions, one character
// at a time. DecodeUtf8(text, at) reads the character that starts at text[at] (at < text.size()):
// a well-formed sequence of one to four bytes gives its code point and length, `valid` set. Every
// ASCII byte is a valid one-byte character (NUL and controls included: callers that refuse them
// look at the code point). Anything else is invalid with length 1 and code point U+FFFD, so the
// caller decides what that one byte becomes and goes on at the next: a byte that cannot start a
// sequence (a stray continuation byte 80-BF, C0, C1, F5-FF), a sequence cut off by the end of the
// text or by a byte that is not a continuation, an overlong form, a surrogate (U+D800-U+DFFF), or a
// value above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace telvane {

inline constexpr char32_t kUtf8Replacement = 0xFFFD;

struct Utf8Char {
  char32_t codePoint = kUtf8Replacement;
  std::size_t length = 1;
  bool valid = false;
};

Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

}  // namespace telvane
