// Outside text on a log line: readable where it is well-formed, escaped where it is not.
#include "engine/PrintableText.h"

#include <gtest/gtest.h>

namespace telvane {
namespace {

TEST(PrintableText, KeepsWellFormedTextAndEscapesTheRest) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain/ascii name.bin", "plain/ascii name.bin"},
      {"说明.txt", "说明.txt"},
      {"line\nbreak\ttab\x7f", "line\\x0abreak\\x09tab\\x7f"},
      {"caf\xe9", "caf\\xe9"},               // Latin-1, not UTF-8
      {"\xe8\xaf", "\\xe8\\xaf"},            // cut-off sequence
      {"\xc0\xaf", "\\xc0\\xaf"},            // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},   // surrogate
      {"\xc2\x85 next", "\\xc2\\x85 next"},  // C1 control (next line)
      {std::string("nul\0byte", 8), "nul\\x00byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace telvane
