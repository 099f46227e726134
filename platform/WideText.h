// WideText: locale-independent conversions between UTF-8 and wide text (one wchar_t per code
// point). The extractor works on UTF-8 paths whatever the process locale; invalid sequences become
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace telvane {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
// True when text is well-formed UTF-8 (it survives the trip to wide text and back unchanged).
bool IsUtf8(std::string_view text);

}  // namespace telvane
