// The kit's JSON object: value checks of SetString and the exact compact serialisation.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/JsonText.h"
#include "telemetry/PropertiesNode.h"
#include "telemetry/StrictUtf8.h"
#include "telemetry/TDJSONObject.h"
#include "tests/support/EnvironmentVariable.h"

namespace {

using telvane::test::EnvironmentVariable;
using thinkingdata::PropertiesNode;
using thinkingdata::utils::TDJSONObject;

// The bytes are a std::string because the NUL case needs an explicit length; built from a plain
// literal it would be empty text, which is accepted.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool accepted;
};

class StrictUtf8Cases : public ::testing::TestWithParam<Utf8Case> {};

// Placing the bytes between other text changes what follows a truncated sequence: alone, "\xC3"
// meets the end of the text, while inside it meets a space. Both have to be refused. For
// SetString, the return value, the presence of the key and the silence on stderr must all agree
// with the decision.
TEST_P(StrictUtf8Cases, DecidesAsTheKitRuleSays) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(telvane::IsStrictUtf8(c.bytes), c.accepted) << c.name;
  // The same decision inside a longer text, and SetString follows it.
  EXPECT_EQ(telvane::IsStrictUtf8("ok " + c.bytes + " ok"), c.accepted) << c.name;
  TDJSONObject object;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(object.SetString("k", c.bytes), c.accepted) << c.name;
  // Only one stderr capture can be active at a time, so it is ended here before another case
  // starts its own.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(object.Contains("k"), c.accepted) << c.name;
  EXPECT_EQ(err.empty(), c.accepted) << c.name << ": " << err;
}

// Many cases stand in pairs on either side of a limit. ED 9F BF is U+D7FF and passes, while ED A0
// 80 would be the surrogate U+D800. F4 8F BF BF is U+10FFFF, while F4 90 80 80 would be U+110000.
// C0 AF and E0 80 AF both spell "/" (0x2F) in more bytes than it needs. In the last case the
// literal is split because "\xC3A" would be read as a single hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, StrictUtf8Cases,
    ::testing::Values(Utf8Case{"empty", "", true}, Utf8Case{"printable ascii", " !~AZaz09", true},
                      Utf8Case{"tab lf cr", "\t\n\r", true}, Utf8Case{"e acute", "\xC3\xA9", true},
                      Utf8Case{"cjk", "\xE6\x9C\xAA\xE5\xAE\x89\xE8\xA3\x85", true},
                      Utf8Case{"lowest 3-byte after E0", "\xE0\xA0\x80", true},
                      Utf8Case{"last before surrogates", "\xED\x9F\xBF", true},
                      Utf8Case{"after surrogates", "\xEE\x80\x80", true},
                      Utf8Case{"emoji", "\xF0\x9F\x98\x80", true},
                      Utf8Case{"highest code point", "\xF4\x8F\xBF\xBF", true},
                      Utf8Case{"nul", std::string("\0", 1), false},
                      Utf8Case{"control 0x01", "\x01", false}, Utf8Case{"backspace", "\b", false},
                      Utf8Case{"form feed", "\f", false}, Utf8Case{"escape", "\x1B", false},
                      Utf8Case{"del", "\x7F", false}, Utf8Case{"lone continuation", "\xB0", false},
                      Utf8Case{"overlong slash C0", "\xC0\xAF", false},
                      Utf8Case{"overlong C1", "\xC1\xBF", false},
                      Utf8Case{"overlong 3-byte", "\xE0\x80\xAF", false},
                      Utf8Case{"overlong 4-byte", "\xF0\x80\x80\xAF", false},
                      Utf8Case{"surrogate low end", "\xED\xA0\x80", false},
                      Utf8Case{"surrogate high end", "\xED\xBF\xBF", false},
                      Utf8Case{"above U+10FFFF", "\xF4\x90\x80\x80", false},
                      Utf8Case{"F5 lead", "\xF5\x80\x80\x80", false},
                      Utf8Case{"FF byte", "\xFF", false},
                      Utf8Case{"truncated 2-byte", "\xC3", false},
                      Utf8Case{"truncated 3-byte", "\xE6\x9C", false},
                      Utf8Case{"truncated 4-byte", "\xF0\x9F\x98", false},
                      Utf8Case{"lead then ascii",
                               "\xC3"
                               "A",
                               false}),
    [](const ::testing::TestParamInfo<Utf8Case>& paramInfo) {
      // Test names may hold only letters, digits and underscores, so "overlong 3-byte" becomes
      // "overlong_3_byte". Names must still differ after this replacement, or the suite would hold
      // duplicates.
      std::string name = paramInfo.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(TDJSONObjectTest, TextLimitIs8192BytesAndARejectionNamesKeyAndValue) {
  TDJSONObject object;
  const std::string atLimit(8192, 'a');
  const std::string overLimit(8193, 'b');
  // A limit counted in bytes, not characters: 4096 two-byte characters are 8192 bytes.
  std::string twoByte;
  for (int i = 0; i < 4096; ++i) twoByte += "\xC3\xA9";

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(object.SetString("at", atLimit));
  EXPECT_TRUE(object.SetString("wide", twoByte));
  EXPECT_FALSE(object.SetString("over", overLimit));
  // This text has 4097 characters but 8193 bytes, so a limit that counted characters would let it
  // through.
  EXPECT_FALSE(object.SetString("wideover", twoByte + "x"));
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(object.Contains("at"));
  EXPECT_TRUE(object.Contains("wide"));
  EXPECT_FALSE(object.Contains("over"));
  EXPECT_FALSE(object.Contains("wideover"));
  // One line per rejection, carrying the key and the whole value.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_NE(err.find("over"), std::string::npos);
  EXPECT_NE(err.find(overLimit), std::string::npos);
}

TEST(TDJSONObjectTest, RejectedValueKeepsThePreviousValueOfTheKey) {
  TDJSONObject object;
  object.SetString("k", "first");
  ::testing::internal::CaptureStderr();
  // The capture keeps the rejection's message out of the test output; its text is not looked at
  // here.
  object.SetString("k", "\x7F");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(object.ToJson(), "{\"k\":\"first\"}");
}

TEST(TDJSONObjectTest, WritesTheCompactFormWithOnlyTheKitEscapes) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\there", "\"tab\\there\""},
      {"line\nfeed\rreturn", "\"line\\nfeed\\rreturn\""},
      {"slash/stays", "\"slash/stays\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {"\xE6\x9C\xAA\xE5\xAE\x89\xE8\xA3\x85", "\"\xE6\x9C\xAA\xE5\xAE\x89\xE8\xA3\x85\""},
      {"<>&'", "\"<>&'\""},
  };
  for (const Case& c : cases) {
    TDJSONObject object;
    ASSERT_TRUE(object.SetString("v", c.value));
    EXPECT_EQ(object.ToJson(), "{\"v\":" + c.written + "}") << c.value;
  }
  // Backspace and form feed cannot pass SetString, but the writer still escapes them.
  std::string out;
  // AppendJsonString adds the surrounding quotes itself and takes characters that SetString
  // refuses, so a caller that goes to it directly gets escaping but not the value checks.
  telvane::AppendJsonString(out, "\b\f");
  EXPECT_EQ(out, "\"\\b\\f\"");
}

TEST(TDJSONObjectTest, KeysAreInAscendingByteOrderAndReplaced) {
  PropertiesNode node;
  node.SetString("lower", "l");
  node.SetNumber("Upper", 1);
  node.SetBool("#os", false);
  node.SetString("_under", "u");
  node.SetNumber("\xC3\xA9", 2);  // bytes above ASCII sort last
  node.SetString("lower", "replaced");
  // The first bytes of the keys are 0x23, 0x55, 0x5F, 0x6C and 0xC3. They have to be compared as
  // unsigned values: as signed ones 0xC3 would be negative and come first. Setting "lower" twice
  // leaves a single entry with the later value.
  EXPECT_EQ(node.ToJson(),
            "{\"#os\":false,\"Upper\":1,\"_under\":\"u\",\"lower\":\"replaced\",\"\xC3\xA9\":2}");
}

TEST(TDJSONObjectTest, NumbersBooleansObjectsAndLists) {
  TDJSONObject inner;
  inner.SetNumber("n", -1);
  TDJSONObject other;
  other.SetBool("b", true);
  TDJSONObject object;
  // The two limits show that integers keep all their digits; passed through a double, the maximum
  // would be rounded to 9223372036854775808.
  object.SetNumber("max", INT64_MAX);
  object.SetNumber("min", INT64_MIN);
  object.SetNumber("zero", 0);
  object.SetBool("t", true);
  object.SetBool("f", false);
  object.SetObject("o", inner);
  // A list keeps the order it was given, unlike the keys around it, and an empty list is written
  // as [] instead of being left out.
  object.SetObjectList("l", {inner, other});
  object.SetObjectList("empty", {});
  EXPECT_EQ(object.ToJson(),
            "{\"empty\":[],\"f\":false,\"l\":[{\"n\":-1},{\"b\":true}],"
            "\"max\":9223372036854775807,\"min\":-9223372036854775808,\"o\":{\"n\":-1},"
            "\"t\":true,\"zero\":0}");
}

TEST(TDJSONObjectTest, DateTimeIsLocalTimeWithMilliseconds) {
  // TZ in the form both systems' C libraries read: a name and its offset west of UTC.
  ASSERT_TRUE(EnvironmentVariable::Set("TZ", "UTC0"));
  // The C library takes over a changed TZ reliably only after tzset, so each change of the
  // variable is followed by a call.
  tzset();
  TDJSONObject object;
  // Milliseconds are padded to three digits, so 7 is written as 007.
  object.SetDateTime("t", 1700000000, 7);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(object.ToJson(), "{\"t\":\"2023-11-14 22:13:20.007\"}");
  // In this notation the sign counts westward, so CST-8 is eight hours ahead of UTC: 22:13:20
  // becomes 06:13:20 on the next day.
  ASSERT_TRUE(EnvironmentVariable::Set("TZ", "CST-8"));
  tzset();
  object.SetDateTime("t", 1700000000, 999);
  EXPECT_EQ(object.ToJson(), "{\"t\":\"2023-11-15 06:13:20.999\"}");
  EnvironmentVariable::Remove("TZ");
  tzset();
}

TEST(TDJSONObjectTest, MergeReplacesEqualKeysAndCopiesAreIndependent) {
  TDJSONObject preset;
  preset.SetString("#os", "Windows");
  preset.SetString("#lib", "Cpp");
  PropertiesNode caller;
  caller.SetString("#os", "Other");
  caller.SetNumber("n", 5);
  // The copy is taken before the merge and then changed. That the merged object still shows 5 for
  // "n" proves that the copy shares nothing with its source.
  PropertiesNode copy = caller;
  copy.SetNumber("n", 6);
  preset.Merge(caller);
  // "#os" takes the caller's value, "#lib" stays because the caller has no such key, and "n" is
  // added.
  EXPECT_EQ(preset.ToJson(), "{\"#lib\":\"Cpp\",\"#os\":\"Other\",\"n\":5}");
  EXPECT_EQ(copy.ToJson(), "{\"#os\":\"Other\",\"n\":6}");
}

}  // namespace
