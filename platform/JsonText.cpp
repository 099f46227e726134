/*
 * Appends the quoted text to the caller's string in one pass over its bytes, keeping what the
 * string already holds.
 */
#include "platform/JsonText.h"

namespace telvane {

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // The three bytes a"b come out as six: "a\"b".
  for (const char c : text) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
        break;
    }
  }
  out += '"';
}

}  // namespace telvane
