// WideText: UTF-8 <-> UTF-16 for the Windows API calls of the test support code.
#pragma once

#include <string>

namespace telvane::test {

class WideText {
 public:
  static std::wstring FromUtf8(const std::string& text);
  static std::string ToUtf8(const std::wstring& text);
};

}  // namespace telvane::test
