#include "platform/Base64Block.h"

#include <gtest/gtest.h>

#include <string>

namespace telvane {
namespace {

TEST(Base64Block, EncodesRfc4648Vectors) {
  const struct {
    const char* input;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    std::string text = "stale";
    EXPECT_TRUE(EncodeBase64Block(c.input, text)) << c.input;
    EXPECT_EQ(text, c.encoded) << c.input;
  }
}

// Every byte value, zeros included, and an output far longer than one 76-character line: the
// text must stay one line with no terminator or line break inside.
TEST(Base64Block, EncodesBinaryAsOneLine) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  std::string text;
  ASSERT_TRUE(EncodeBase64Block(bytes, text));
  EXPECT_EQ(text,
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+"
            "P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9"
            "fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8"
            "vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7"
            "/P3+/w==");

  std::string large(3 * 100000 + 1, 'x');
  ASSERT_TRUE(EncodeBase64Block(large, text));
  EXPECT_EQ(text.size(), 4u * 100001);
  EXPECT_EQ(text.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "eA==");
}

// Decoding reads back what encoding writes (RFC 4648 vectors, every byte value) and nothing else:
// the system decoders' leniency (blanks, line breaks, missing padding) never reaches a caller.
TEST(Base64Block, DecodesExactlyTheEncodedForm) {
  std::string every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"),
                                   std::string("foo"), std::string("foob"), std::string("fooba"),
                                   std::string("foobar"), every}) {
    std::string text, back = "stale";
    ASSERT_TRUE(EncodeBase64Block(bytes, text));
    EXPECT_TRUE(DecodeBase64Block(text, back)) << text;
    EXPECT_EQ(back, bytes) << text;
  }
  const std::string refused[] = {"Zg",   "Zg=",  "Zm9v\nYmFy", "Zm9v YmFy",
                                 "Zm9vYmFy\n", "Zg==Zg==", "Z===", "Zm9-", "Zm9_",
                                 std::string("Zm9v\0mFy", 8)};
  for (const std::string& text : refused) {
    std::string bytes = "stale";
    EXPECT_FALSE(DecodeBase64Block(text, bytes)) << text;
    EXPECT_TRUE(bytes.empty()) << text;
  }
}

}  // namespace
}  // namespace telvane
