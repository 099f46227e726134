// The download configuration's conversion table and its defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/DownloadConfig.h"

namespace telvane {
namespace {

// A limit of 1 without chunks is the answer to everything refused: a failed fetch, a body that is
// not a JSON object, or a thread count that cannot be converted. An accepted object that lacks
// both members gives 0 and false instead.
TEST(DownloadConfig, ConversionTable) {
  const struct {
    // False in the first row only, whose body would otherwise give 4 and true: a failed fetch
    // leaves the body unused.
    bool fetched;
    const char* body;
    // Fractions are cut towards zero (3.9 gives 3, -2.7 gives -2), true counts as 1, and null or a
    // missing member as 0. Strings, arrays, objects and numbers outside the 32-bit int range are
    // refused. The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int
    // before the minus applies.
    int limit;
    // Follows whether the value is empty or zero, not its meaning: the text "false" and the array
    // [0] turn chunks on, while 0.0, "", [] and {} do not. A refused thread count leaves this
    // false even where the body says true.
    bool chunked;
  } cases[] = {
      {false, "{\"downloadthreadcount\": 4, \"enablechunkdownload\": true}", 1, false},
      {true, "not json", 1, false},
      {true, "", 1, false},
      {true, "[1, 2]", 1, false},
      {true, "{\"downloadthreadcount\": 4, \"enablechunkdownload\": true}", 4, true},
      {true, "{\"downloadthreadcount\": -1}", -1, false},
      {true, "{}", 0, false},
      {true, "{\"downloadthreadcount\": null, \"enablechunkdownload\": null}", 0, false},
      {true, "{\"downloadthreadcount\": \"4\", \"enablechunkdownload\": true}", 1, false},
      {true, "{\"downloadthreadcount\": [4], \"enablechunkdownload\": true}", 1, false},
      {true, "{\"downloadthreadcount\": {}, \"enablechunkdownload\": true}", 1, false},
      {true, "{\"downloadthreadcount\": 2147483648, \"enablechunkdownload\": true}", 1, false},
      {true, "{\"downloadthreadcount\": -2147483649, \"enablechunkdownload\": true}", 1, false},
      {true, "{\"downloadthreadcount\": 2147483647}", 2147483647, false},
      {true, "{\"downloadthreadcount\": -2147483648}", -2147483647 - 1, false},
      {true, "{\"downloadthreadcount\": 3.9, \"enablechunkdownload\": 0.5}", 3, true},
      {true, "{\"downloadthreadcount\": -2.7, \"enablechunkdownload\": 0.0}", -2, false},
      {true, "{\"downloadthreadcount\": 1e10, \"enablechunkdownload\": true}", 1, false},
      {true, "{\"downloadthreadcount\": true, \"enablechunkdownload\": 7}", 1, true},
      {true, "{\"downloadthreadcount\": false, \"enablechunkdownload\": 0}", 0, false},
      {true, "{\"downloadthreadcount\": 2, \"enablechunkdownload\": \"false\"}", 2, true},
      {true, "{\"downloadthreadcount\": 2, \"enablechunkdownload\": \"\"}", 2, false},
      {true, "{\"downloadthreadcount\": 2, \"enablechunkdownload\": []}", 2, false},
      {true, "{\"downloadthreadcount\": 2, \"enablechunkdownload\": [0]}", 2, true},
      {true, "{\"downloadthreadcount\": 2, \"enablechunkdownload\": {}}", 2, false},
      {true, "{\"downloadthreadcount\": 2, \"enablechunkdownload\": {\"a\": 0}}", 2, true},
      {true, "{\"downloadthreadcount\": 6, \"other\": \"ignored\"}", 6, false},
      {true, "// comment\n{\"downloadthreadcount\": 5}", 5, false},
  };
  for (const auto& c : cases) {
    const DownloadConfig config = DownloadConfig::FromResponse(c.fetched, c.body);
    EXPECT_EQ(config.threadLimit, c.limit) << c.body;
    EXPECT_EQ(config.chunked, c.chunked) << c.body;
  }
}

// The optional pipelined mode: a positive number of workers turns it on, anything else keeps the
// sequential order and leaves the other two settings as they were read.
TEST(DownloadConfig, PipelineWorkersTable) {
  const struct {
    const char* body;
    // Stricter than the thread count: true and null give 0 like a string does, and only numbers
    // count. 2.9 is cut to 2 and 0.5 to 0; the oversized 1e12 gives 0 without refusing the
    // document, so the limit beside it stays 4.
    int workers;
    // In the last row the thread count "4" is refused, which gives the limit 1 and also drops the
    // valid worker count after it.
    int limit;
  } cases[] = {
      {"{\"downloadthreadcount\": 4}", 0, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": 2}", 2, 4},
      {"{\"pipelineworkers\": 3}", 3, 0},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": 0}", 0, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": -2}", 0, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": \"2\"}", 0, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": true}", 0, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": [2]}", 0, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": null}", 0, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": 2.9}", 2, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": 0.5}", 0, 4},
      {"{\"downloadthreadcount\": 4, \"pipelineworkers\": 1e12}", 0, 4},
      {"{\"downloadthreadcount\": \"4\", \"pipelineworkers\": 2}", 0, 1},
  };
  for (const auto& c : cases) {
    const DownloadConfig config = DownloadConfig::FromResponse(true, c.body);
    EXPECT_EQ(config.pipelineWorkers, c.workers) << c.body;
    EXPECT_EQ(config.threadLimit, c.limit) << c.body;
  }
  EXPECT_EQ(DownloadConfig::FromResponse(false, "{\"pipelineworkers\": 2}").pipelineWorkers, 0);
}

TEST(DownloadConfig, SkipCurrentFilesIsOnOnlyForTheLiteralTrue) {
  const struct {
    const char* body;
    bool skip;
  } cases[] = {
      {"{\"downloadthreadcount\": 4, \"skipcurrentfiles\": true}", true},
      {"{\"skipcurrentfiles\": true}", true},
      {"{\"downloadthreadcount\": 4}", false},
      {"{\"downloadthreadcount\": 4, \"skipcurrentfiles\": false}", false},
      {"{\"downloadthreadcount\": 4, \"skipcurrentfiles\": 1}", false},
      {"{\"downloadthreadcount\": 4, \"skipcurrentfiles\": \"true\"}", false},
      {"{\"downloadthreadcount\": 4, \"skipcurrentfiles\": \"false\"}", false},
      {"{\"downloadthreadcount\": 4, \"skipcurrentfiles\": [true]}", false},
      {"{\"downloadthreadcount\": 4, \"skipcurrentfiles\": null}", false},
      // A refused thread count ends the reading, as for the other optional members.
      {"{\"downloadthreadcount\": \"4\", \"skipcurrentfiles\": true}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadConfig::FromResponse(true, c.body).skipCurrentFiles, c.skip) << c.body;
  }
  // The same body switches the setting on when the response was fetched.
  EXPECT_FALSE(DownloadConfig::FromResponse(false, "{\"skipcurrentfiles\": true}").skipCurrentFiles);
}

// The stored limit stays 0 for an empty object, as the conversion table shows; only the effective
// limit raises it to 1.
TEST(DownloadConfig, ZeroLimitAdmitsOneDownload) {
  EXPECT_EQ(DownloadConfig::FromResponse(true, "{}").EffectiveThreadLimit(), 1);
  EXPECT_EQ(
      DownloadConfig::FromResponse(true, "{\"downloadthreadcount\": 0}").EffectiveThreadLimit(), 1);
  // A negative limit passes through unchanged, so raising to at least 1 would break this case.
  EXPECT_EQ(
      DownloadConfig::FromResponse(true, "{\"downloadthreadcount\": -1}").EffectiveThreadLimit(),
      -1);
  EXPECT_EQ(
      DownloadConfig::FromResponse(true, "{\"downloadthreadcount\": 3}").EffectiveThreadLimit(), 3);
}

// Tries the nested arrays alone and as one member of an otherwise valid object. The second body
// also has a thread count of 4, so a limit of 1 shows that the whole document was refused and
// nothing was kept from the part before the nesting.
TEST(DownloadConfig, DeeplyNestedDocumentCountsAsNotJson) {
  std::ifstream in(std::string(TELVANE_SOURCE_DIR) +
                   "/tests/platform/fixtures/json/nested-arrays-1000.json");
  std::stringstream nested;
  nested << in.rdbuf();
  // An unreadable fixture must stop the test here: an empty body also gives 1 and false, so the
  // checks on the first body would pass without testing any nesting.
  ASSERT_FALSE(nested.str().empty());
  for (const std::string& body :
       {nested.str(),
        "{\"downloadthreadcount\": 4, \"enablechunkdownload\": " + nested.str() + "}"}) {
    // Declared outside the macro, whose block would otherwise end the variable's life before the
    // checks below.
    DownloadConfig config;
    ASSERT_NO_THROW(config = DownloadConfig::FromResponse(true, body));
    EXPECT_EQ(config.threadLimit, 1);
    EXPECT_FALSE(config.chunked);
  }
}

}  // namespace
}  // namespace telvane
