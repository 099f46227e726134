// StrictUtf8: the analytics kit's test for text property values. A value passes when every byte
// sequence is TAB, LF, CR, a printable ASCII byte (0x20-0x7E), or a well-formed UTF-8 sequence of
// two to four bytes that is neither overlong nor a surrogate nor above U+10FFFF. Any other byte
// (other control characters, DEL, stray continuation bytes) fails the whole value.
#pragma once

#include <string_view>

namespace telvane {

bool IsStrictUtf8(std::string_view text);

}  // namespace telvane
