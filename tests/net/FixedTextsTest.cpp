// The transfer code's fixed texts (log formats, header formats, user agent, referer) reach the
// built library only scrambled.
#include <gtest/gtest.h>

#include "tests/net/NetTestEnvironment.h"

namespace telvane {
namespace {

TEST(FixedTextsTest, LibraryHoldsNoPlainCopies) {
  const std::string library = test::ReadFile(TELVANE_NET_LIBRARY_PATH);
  ASSERT_GT(library.size(), 10000u);
  // The search does see plain text: the library names the functions it calls.
  EXPECT_NE(library.find("curl_easy_perform"), std::string::npos);
  for (const char* text :
       {"begin download", "file down load failed", "failed after retries", "begin write file",
        "file write failed", "X-Telvane-Sign", "%s%s%lld", "TelvaneSetup", "setup.telvane.app",
        "cannot open the target file", "sent unsigned"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(library.find(text), std::string::npos);
  }
}

}  // namespace
}  // namespace telvane
