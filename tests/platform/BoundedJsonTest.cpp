// The bounded JSON reader: nesting and length limits, what the depth scan skips, the two modes, and
// that nothing it is given makes it throw.
#include "platform/BoundedJson.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace telvane {
namespace {

// Arrays(3) gives "[[[]]]": the innermost array is empty, so the nesting depth equals the
// argument.
std::string Arrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Objects(2) gives {"a":{"a":1}}. The innermost value is a scalar, which must not count as a
// further level, or the case at the limit would be refused.
std::string Objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TELVANE_SOURCE_DIR) + "/tests/platform/fixtures/json/" + name,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Most rows come in pairs around one rule: at the limit and one past it, or the same text in both
// modes. In the row with a scalar at the deepest level, insert(63, "1") hits the middle of the
// brackets when the limit is 64: 63 arrays open, then the 1, then 63 close, and the outer pair
// makes 64.
TEST(BoundedJson, AcceptsAndRefuses) {
  const std::string deepInString = "[\"" + Arrays(200) + "\"]";
  // The text starts with [" and an escaped quote. A scan that took that quote for the end of the
  // string would count the 200 brackets after it and refuse the text.
  const std::string escapedQuote = "[\"\\\"" + std::string(200, '[') + "\"]";
  // Two bytes of document and kMaxJsonBytes - 2 blanks make exactly the maximum length, so the one
  // blank added in a later row is what tips it over.
  const std::string padded = "{}" + std::string(kMaxJsonBytes - 2, ' ');
  const struct {
    const char* name;
    std::string text;
    JsonMode mode;
    bool accepted;
  } cases[] = {
      {"arrays at the limit", Arrays(kMaxJsonDepth), JsonMode::kLenient, true},
      {"arrays over the limit", Arrays(kMaxJsonDepth + 1), JsonMode::kLenient, false},
      {"objects at the limit", Objects(kMaxJsonDepth), JsonMode::kStrict, true},
      {"objects over the limit", Objects(kMaxJsonDepth + 1), JsonMode::kStrict, false},
      {"scalar at the deepest level", "[" + Arrays(kMaxJsonDepth - 1).insert(63, "1") + "]",
       JsonMode::kLenient, true},
      {"1000 nested arrays, lenient", Fixture("nested-arrays-1000.json"), JsonMode::kLenient,
       false},
      {"1000 nested arrays, strict", Fixture("nested-arrays-1000.json"), JsonMode::kStrict, false},
      {"unclosed nesting", std::string(5000, '['), JsonMode::kLenient, false},
      {"brackets inside a string", deepInString, JsonMode::kStrict, true},
      {"brackets after an escaped quote", escapedQuote, JsonMode::kLenient, true},
      {"brackets inside a block comment", "/*" + Arrays(200) + "*/ {}", JsonMode::kLenient, true},
      {"brackets inside a line comment", "//" + Arrays(200) + "\n{}", JsonMode::kLenient, true},
      {"nesting after a line comment ended by CR", "// x\r" + Arrays(200), JsonMode::kLenient,
       false},
      {"comment in strict mode", "// x\n{}", JsonMode::kStrict, false},
      {"text of the maximum length", padded, JsonMode::kStrict, true},
      {"text over the maximum length", padded + " ", JsonMode::kLenient, false},
      {"scalar root, lenient", "42", JsonMode::kLenient, true},
      {"scalar root, strict", "42", JsonMode::kStrict, false},
      {"text after the document, lenient", "{} x", JsonMode::kLenient, true},
      {"text after the document, strict", "{} x", JsonMode::kStrict, false},
      {"duplicate key, lenient", "{\"k\":1,\"k\":2}", JsonMode::kLenient, true},
      {"duplicate key, strict", "{\"k\":1,\"k\":2}", JsonMode::kStrict, false},
      {"not JSON", "not json", JsonMode::kLenient, false},
      {"empty text", "", JsonMode::kLenient, false},
      {"unterminated string", "[\"abc", JsonMode::kStrict, false},
      {"single quotes", "['a']", JsonMode::kLenient, false},
      {"NUL inside", std::string("{\"a\":\0}", 7), JsonMode::kStrict, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value value(Json::objectValue);
    // The old member lets the null check below prove that a refusal resets the value instead of
    // leaving what the caller had in it.
    value["stale"] = 1;
    bool accepted = false;
    // The assignment sits inside the macro; if the call threw, accepted would keep its false from
    // above.
    EXPECT_NO_THROW(accepted = ParseBoundedJson(c.text, value, c.mode));
    EXPECT_EQ(accepted, c.accepted);
    if (!accepted) {
      EXPECT_TRUE(value.isNull());
    }
  }
}

TEST(BoundedJson, KeepsTheParsedDocument) {
  Json::Value value;
  ASSERT_TRUE(
      ParseBoundedJson("{\"a\": [1, \"[\"], \"b\": {\"c\": true}}", value, JsonMode::kStrict));
  EXPECT_EQ(value["a"][1].asString(), "[");
  EXPECT_TRUE(value["b"]["c"].asBool());
}

// In the first text the outer array is level 1, {} reaches 2 and closes again, and [[]] reaches 3.
TEST(BoundedJson, NestingDepthStopsPastTheLimit) {
  EXPECT_EQ(JsonNestingDepth("[{}, [[]]]", 10), 3);
  // Unmatched closing brackets must not push the count below zero: from -3 the final [ would only
  // reach -2, and the result would not be 1.
  EXPECT_EQ(JsonNestingDepth("]]][", 10), 1);
  // The scan gives up one past the limit, 64 + 1 = 65, rather than counting all 100000 levels; a
  // caller can only tell that the limit was passed, not by how much.
  EXPECT_EQ(JsonNestingDepth(Arrays(100000), 64), 65);
}

}  // namespace
}  // namespace telvane
