// The one JSON string writer: the short escapes, and every other byte exactly as it came.
#include "platform/JsonText.h"

#include <gtest/gtest.h>

#include <string>

namespace telvane {
namespace {

TEST(JsonText, WritesShortEscapesAndCopiesEveryOtherByte) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"", "\"\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"say \"hi\" C:\\dir", "\"say \\\"hi\\\" C:\\\\dir\""},
      {"slash/stays <>&'", "\"slash/stays <>&'\""},
      // No \u escapes: other controls, DEL and bytes above ASCII (valid or not) stay raw.
      {std::string("\0\x01\x1F\x7F", 4), std::string("\"\0\x01\x1F\x7F\"", 6)},
      {"\xC3\xA9\xE6\x9C\xAA\xFF", "\"\xC3\xA9\xE6\x9C\xAA\xFF\""},
  };
  for (const auto& c : cases) {
    std::string out = "prefix:";
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, "prefix:" + c.written) << c.written;
  }
}

}  // namespace
}  // namespace telvane
