// TextConversion: conversions between the system's narrow character set (the process locale's
// LC_CTYPE charset; UTF-8 on these machines), UTF-8 and wide text.
//
// AnsiToWide converts the whole string, embedded zeros included; bytes that are not valid in the
// narrow charset become U+FFFD. Utf8ToAnsi converts up to the first zero; invalid UTF-8 becomes
// U+FFFD first, and characters the narrow charset cannot represent become '?'.
#pragma once

#include <string>

namespace telvane {

std::wstring AnsiToWide(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);

}  // namespace telvane
