#include "platform/WebAddress.h"

#include <gtest/gtest.h>

namespace telvane {
namespace {

// Only web addresses reach the opener: a path, a file address or another scheme could start a
// program instead of the browser.
TEST(WebAddress, OpensOnlyHttpAndHttps) {
  const struct {
    const char* address;
    bool web;
  } cases[] = {
      {"https://example.test/a b?x=1", true},
      {"HTTP://example.test/", true},
      {"http://", false},
      {"https:", false},
      {"", false},
      {nullptr, false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"calc.exe", false},
      {" https://example.test/", false},
      {"https://example.test/\r\nrun", false},
      {"javascript:alert(1)", false},
      {"ms-settings:", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWebAddress(c.address), c.web) << (c.address != nullptr ? c.address : "null");
    if (!c.web) {
      EXPECT_FALSE(OpenWebAddress(c.address));
    }
  }
}

}  // namespace
}  // namespace telvane
