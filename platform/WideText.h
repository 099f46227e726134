// WideText: locale-independent conversions between UTF-8 and wide text (UTF-32 on Linux, UTF-16
// on Windows). The extractor works on UTF-8 paths whatever the process locale; invalid sequences
// (as DecodeUtf8 finds them, one byte each) and lone surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace telvane {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
// True when text is well-formed UTF-8 (DecodeUtf8 finds every character valid; such text survives
// the trip to wide text and back unchanged).
bool IsUtf8(std::string_view text);

}  // namespace telvane
