// JsonText: the one JSON string writer. AppendJsonString appends `text` between double quotes with
// the short escapes only: backspace, TAB, LF, form feed, CR, the quote and the backslash become
// \b \t \n \f \r \" \\; every other byte (other controls and UTF-8 sequences included) is copied as
// it is, and no \u escape is ever written. The analytics records and the package server's
// collector, which rebuilds their exact form, write strings with it alike.
#pragma once

#include <string>
#include <string_view>

namespace telvane {

void AppendJsonString(std::string& out, std::string_view text);

}  // namespace telvane
