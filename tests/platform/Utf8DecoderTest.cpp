// The one UTF-8 decoder: each edge of well-formedness, and decoding that goes on after a bad byte.
#include "platform/Utf8Decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace telvane {
namespace {

// Each case decodes at offset 0 and compares validity, code point and length. The accepted cases
// sit at the edges of each sequence length and around the surrogates. Overlong forms are refused
// even though their bits give a usable number: E0 9F BF would be 0x7FF, which fits in two bytes as
// DF BF. F4 90 80 80 would be 0x110000, just past the highest code point.
TEST(Utf8Decoder, DecodesOneCharacterOrRefusesOneByte) {
  const struct {
    const char* name;
    std::string bytes;
    // U+FFFD can also be decoded from the text itself, as EF BF BD with length 3, so the code
    // point alone does not tell a refusal; the valid flag does.
    char32_t codePoint;  // U+FFFD when refused
    std::size_t length;  // 1 when refused
    bool valid;
  } cases[] = {
      {"nul", std::string("\0", 1), 0x00, 1, true},
      {"control", "\x1B", 0x1B, 1, true},
      {"del", "\x7F", 0x7F, 1, true},
      {"lowest 2-byte", "\xC2\x80", 0x80, 2, true},
      {"e acute", "\xC3\xA9", 0xE9, 2, true},
      {"highest 2-byte", "\xDF\xBF", 0x7FF, 2, true},
      {"lowest 3-byte", "\xE0\xA0\x80", 0x800, 3, true},
      {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"first after surrogates", "\xEE\x80\x80", 0xE000, 3, true},
      {"replacement character itself", "\xEF\xBF\xBD", 0xFFFD, 3, true},
      {"lowest 4-byte", "\xF0\x90\x80\x80", 0x10000, 4, true},
      {"highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"stray continuation", "\x80", 0xFFFD, 1, false},
      {"stray continuation BF", "\xBF\x41", 0xFFFD, 1, false},
      {"overlong 2-byte C0", "\xC0\xAF", 0xFFFD, 1, false},
      {"overlong 2-byte C1", "\xC1\xBF", 0xFFFD, 1, false},
      {"overlong 3-byte", "\xE0\x9F\xBF", 0xFFFD, 1, false},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
      {"surrogate first", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"surrogate last", "\xED\xBF\xBF", 0xFFFD, 1, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"lead F5", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"lead FF", "\xFF", 0xFFFD, 1, false},
      {"truncated 2-byte", "\xC3", 0xFFFD, 1, false},
      {"truncated 3-byte", "\xE6\x9C", 0xFFFD, 1, false},
      {"truncated 4-byte", "\xF0\x9F\x98", 0xFFFD, 1, false},
      {"continuation missing", "\xE6\x41\x80", 0xFFFD, 1, false},
      {"new lead inside", "\xC3\xC3\xA9", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Char got = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(got.valid, c.valid) << c.name;
    EXPECT_EQ(static_cast<std::uint32_t>(got.codePoint), static_cast<std::uint32_t>(c.codePoint))
        << c.name;
    // A refusal takes one byte even when more were looked at. In C3 C3 A9 only the first C3 is
    // dropped, so the good character behind it is not lost.
    EXPECT_EQ(got.length, c.length) << c.name;
  }
}

TEST(Utf8Decoder, ReadsAtAnOffsetAndGoesOnAfterABadByte) {
  // A cut-off sequence inside the text, then a good one: the decoder refuses the lead byte alone
  // and finds the next character where it starts.
  const std::string text = "a\xE6\x9C" "\xC3\xA9" "\xF0\x9F\x98\x80";
  std::vector<std::uint32_t> codePoints;
  std::vector<bool> valid;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(text, i);
    codePoints.push_back(static_cast<std::uint32_t>(c.codePoint));
    valid.push_back(c.valid);
    // The loop ends because the length is at least 1, also after a refusal. Here the offsets are
    // 0, 1, 2, 3 and 5, and the last character's four bytes lead to 9, the size of the text.
    i += c.length;
  }
  EXPECT_EQ(codePoints,
            (std::vector<std::uint32_t>{0x61, 0xFFFD, 0xFFFD, 0xE9, 0x1F600}));
  EXPECT_EQ(valid, (std::vector<bool>{true, false, false, true, true}));
  // An offset equal to the size is a permitted call and reports an invalid character.
  EXPECT_FALSE(DecodeUtf8(text, text.size()).valid);  // nothing at the end
}

}  // namespace
}  // namespace telvane
