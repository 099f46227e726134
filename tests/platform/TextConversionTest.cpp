#include "platform/TextConversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace telvane {
namespace {

// Runs a test body under a given LC_CTYPE locale and restores the previous one.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    saved_ = old != nullptr ? old : "C";
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

const std::string kChineseUtf8 =
    "\xE5\xAE\x89\xE8\xA3\x85\xE5\xAE\x8C\xE6\x88\x90 ok";  // 安装完成 ok
const std::wstring kChineseWide = L"\u5B89\u88C5\u5B8C\u6210 ok";

TEST(TextConversionTest, Utf8LocaleRoundTripsChinese) {
  LocaleScope locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  EXPECT_EQ(AnsiToWide(kChineseUtf8), kChineseWide);
  EXPECT_EQ(Utf8ToAnsi(kChineseUtf8), kChineseUtf8);
  // Supplementary-plane characters and long texts (beyond one conversion chunk) pass whole.
  std::string longText;
  std::wstring longWide;
  for (int i = 0; i < 2000; ++i) {
    longText += "\xF0\x9F\x98\x80\xE4\xB8\xAD";
    longWide += L"\U0001F600\u4E2D";
  }
  EXPECT_EQ(AnsiToWide(longText), longWide);
  EXPECT_EQ(Utf8ToAnsi(longText), longText);
}

TEST(TextConversionTest, AnsiToWideKeepsEmbeddedZeros) {
  LocaleScope locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  const std::string text("a\0\xE4\xB8\xAD\0b", 7);
  EXPECT_EQ(AnsiToWide(text), std::wstring(L"a\0\u4E2D\0b", 5));
  EXPECT_EQ(AnsiToWide(std::string()), std::wstring());
}

TEST(TextConversionTest, Utf8ToAnsiStopsAtFirstZero) {
  LocaleScope locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToAnsi(std::string("\0x", 2)), "");
}

TEST(TextConversionTest, InvalidAndUnrepresentableCharacters) {
  struct Case {
    const char* locale;
    std::string input;
    std::wstring wide;   // AnsiToWide(input)
    std::string narrow;  // Utf8ToAnsi(input)
  } cases[] = {
      // Bytes that are not UTF-8 become U+FFFD, one per byte, and the rest still converts.
      {"C.UTF-8",
       "a\xFF"
       "b",
       L"a\uFFFD"
       L"b",
       "a\xEF\xBF\xBD"
       "b"},
      {"C.UTF-8", "x\xE4\xB8", L"x\uFFFD\uFFFD",
       "x\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut off at the end
      // In an ASCII locale Chinese cannot be represented: '?' per character.
      {"C", kChineseUtf8, std::wstring(12, L'\uFFFD') + L" ok", "???? ok"},
      {"C", "plain", L"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.input);
    LocaleScope locale(c.locale);
    ASSERT_TRUE(locale.ok());
    EXPECT_EQ(AnsiToWide(c.input), c.wide);
    EXPECT_EQ(Utf8ToAnsi(c.input), c.narrow);
  }
}

}  // namespace
}  // namespace telvane
