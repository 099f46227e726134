/*
 * Checks an icon name received from the service and builds the icon's download URL from it.
 * FormatIconUrl copies the format and puts the name through PercentEncodeSegment where %s stands.
 * It does not call IsUsableIconName, so that check is a separate step for the caller.
 */
#include "ui/ServerIconName.h"

#include "platform/PathRules.h"

namespace telvane {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

bool IsUsableIconName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxIconNameBytes) return false;
  // Read as unsigned char, so UTF-8 bytes from 0x80 up are not taken for negative values below
  // 0x20.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  // Where Windows names apply the icon file must not be a device ("nul" gives nul.ico), a stream
  // of another file or a name the system trims.
  return PathRules::Check(name) == PathFault::kNone;
}

std::string PercentEncodeSegment(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      // A blank, 0x20, becomes %20: the high four bits pick the first digit and the low four the
      // second.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string FormatIconUrl(const std::string& format, const std::string& iconName) {
  std::string url;
  int strings = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      url += format[i];
      continue;
    }
    if (i + 1 >= format.size()) return std::string();
    const char next = format[++i];
    if (next == '%') {
      url += '%';
    } else if (next == 's' && strings++ == 0) {
      // The count rises only when an s follows the percent sign, so a second %s, like %d, ends in
      // the refusal below.
      url += PercentEncodeSegment(iconName);
    } else {
      return std::string();
    }
  }
  return strings == 1 ? url : std::string();
}

}  // namespace telvane
