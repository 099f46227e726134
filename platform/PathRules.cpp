#include "platform/PathRules.h"

#include <algorithm>
#include <string_view>

#include "platform/AsciiCase.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Calls `visit` with every component between separators (empty ones included); stops at the
// first fault it returns.
template <typename Visit>
PathFault EachComponent(const std::string& path, Visit visit) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const PathFault fault = visit(std::string_view(path).substr(start, end - start));
    if (fault != PathFault::kNone) return fault;
    start = end + 1;
  }
  return PathFault::kNone;
}

// A device name: the part before the first dot, blanks before the dot ignored, in any case.
bool IsReservedName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsIgnoringAsciiCase(base, name)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  if (!EqualsIgnoringAsciiCase(stem, "COM") && !EqualsIgnoringAsciiCase(stem, "LPT")) return false;
  const std::string_view number = base.substr(3);
  if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
  // The superscript digits one, two and three (U+00B9, U+00B2, U+00B3) in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

PathFault PathRules::CheckPortable(const std::string& path) {
  if (path.empty() || IsSeparator(path.front())) return PathFault::kOutside;
  return EachComponent(path, [](std::string_view component) {
    return component == ".." ? PathFault::kOutside : PathFault::kNone;
  });
}

PathFault PathRules::CheckWindows(const std::string& path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return PathFault::kNetworkOrDevicePath;
  }
  if (const PathFault fault = CheckPortable(path); fault != PathFault::kNone) return fault;
  const char first = AsciiLower(path[0]);
  if (path.size() >= 2 && first >= 'a' && first <= 'z' && path[1] == ':') {
    return PathFault::kDriveLetter;
  }
  return EachComponent(path, [](std::string_view component) {
    if (component.empty() || component == ".") return PathFault::kNone;
    if (component.find(':') != std::string_view::npos) return PathFault::kStreamName;
    if (component.find_first_of("<>\"|?*") != std::string_view::npos) {
      return PathFault::kReservedCharacter;
    }
    if (component.back() == '.' || component.back() == ' ') return PathFault::kTrailingDotOrBlank;
    if (IsReservedName(component)) return PathFault::kReservedName;
    return PathFault::kNone;
  });
}

std::string PathRules::NotDeviceName(const std::string& fileName) {
  if (!WindowsNames() || !IsReservedName(fileName)) return fileName;
  // The device part runs up to the first dot (blanks before it included); after it the name is
  // no device's.
  std::string name = fileName;
  name.insert(std::min(name.find('.'), name.size()), 1, '_');
  return name;
}

std::string PathRules::Describe(PathFault fault) {
  switch (fault) {
    case PathFault::kNone:
      return std::string();
    case PathFault::kOutside:
      return TV_TEXT("outside the folder").str();
    case PathFault::kDriveLetter:
      return TV_TEXT("drive letter").str();
    case PathFault::kNetworkOrDevicePath:
      return TV_TEXT("network or device path").str();
    case PathFault::kReservedName:
      return TV_TEXT("reserved device name").str();
    case PathFault::kTrailingDotOrBlank:
      return TV_TEXT("name ends in a dot or blank").str();
    case PathFault::kStreamName:
      return TV_TEXT("alternate data stream").str();
    case PathFault::kReservedCharacter:
      return TV_TEXT("reserved character").str();
  }
  return std::string();
}

}  // namespace telvane
