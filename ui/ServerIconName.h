// ServerIconName: the icon name that the application-information service names, which the
// completion puts into file names (icon and image files) and download URLs.
//
// A name is usable when it is not empty, not "." or "..", holds no path separator ('/' or '\') and
// no control character, is at most 128 bytes and, where Windows names apply, passes the Windows
// path rules (no device name, trailing dot or blank, ':' or reserved character: PathRules); an
// unusable one counts as missing. In a URL the
// name is one path segment: every byte other than an unreserved character (letters, digits, "-",
// ".", "_", "~") is percent-encoded. FormatIconUrl fills a URL format that holds exactly one "%s"
// and no other conversion ("%%" is a percent sign); empty for any other format.
#pragma once

#include <string>

namespace telvane {

inline constexpr std::size_t kMaxIconNameBytes = 128;

bool IsUsableIconName(const std::string& name);
std::string PercentEncodeSegment(const std::string& text);
std::string FormatIconUrl(const std::string& format, const std::string& iconName);

}  // namespace telvane
