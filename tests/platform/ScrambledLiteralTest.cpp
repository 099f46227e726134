#include "platform/ScrambledLiteral.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/DeploymentProfile.h"
#include "tests/support/FileContent.h"

namespace telvane {
namespace {

using test::ReadFile;

// Texts whose plain form must never appear are written backwards here and turned around at run
// time, so the test's own source does not put them into the binary.
std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

TEST(ScrambledLiteral, RevealsTextInBuffersOfSixteenByteSteps) {
  static constexpr ScrambledLiteral kEmpty("");
  static constexpr ScrambledLiteral kFifteen("fifteen chars!!");
  static constexpr ScrambledLiteral kSixteen("sixteen chars!!!");
  static constexpr ScrambledLiteral kLong("a text that needs more than forty-eight bytes of its buffer");
  EXPECT_STREQ(kEmpty.Reveal().c_str(), "");
  EXPECT_STREQ(kFifteen.Reveal().c_str(), "fifteen chars!!");
  EXPECT_STREQ(kSixteen.Reveal().c_str(), "sixteen chars!!!");
  EXPECT_EQ(kLong.Reveal().str(), "a text that needs more than forty-eight bytes of its buffer");
  EXPECT_EQ(decltype(kEmpty.Reveal())::capacity(), 16u);
  EXPECT_EQ(decltype(kFifteen.Reveal())::capacity(), 16u);
  EXPECT_EQ(decltype(kSixteen.Reveal())::capacity(), 32u);
  EXPECT_EQ(decltype(kLong.Reveal())::capacity(), 64u);
  // Non-ASCII bytes survive unchanged.
  EXPECT_EQ(TV_TEXT("\xE5\xAE\x89\xE8\xA3\x85 %s\n").str(), "\xE5\xAE\x89\xE8\xA3\x85 %s\n");
}

TEST(ScrambledLiteral, BuiltBinaryHoldsNoPlainCopy) {
  // Used here only through TV_TEXT, so only its scrambled bytes may be in the executable.
  const std::string used = TV_TEXT("zq-marker: scrambled fixed text #4471").str();
  const std::string expected = Reversed("1744# txet dexif delbmarcs :rekram-qz");
  ASSERT_EQ(used, expected);

  const std::string binary = ReadFile("/proc/self/exe");
  ASSERT_GT(binary.size(), 10000u);
  EXPECT_EQ(binary.find(expected), std::string::npos);

  // The compiled deployment profile (tokens, addresses) is scrambled too.
  Json::Value demo;
  std::ifstream profile(std::string(TELVANE_SOURCE_DIR) + "/profiles/demo.json");
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), profile, &demo, nullptr));
  const DeploymentProfile compiled = DeploymentProfile::Compiled();
  for (const char* key : {"dictionary_token", "report_token", "analytics_server_url"}) {
    const std::string value = demo[key].asString();
    ASSERT_FALSE(value.empty()) << key;
    EXPECT_EQ(binary.find(value), std::string::npos) << key;
  }
  EXPECT_EQ(compiled.dictionary_token, demo["dictionary_token"].asString());
}

}  // namespace
}  // namespace telvane
