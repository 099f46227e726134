/*
 * Cuts an installer file name into an application name and four values by searching for short
 * markers, and prints the start-up line. The four values are looked up independently over the
 * whole name, so one missing marker leaves the other values intact. The application name has a
 * stricter rule: it needs a terminator behind it, or the default takes its place.
 */
#include "ui/FileNameParameters.h"

#include <cstdio>

#include "platform/ModulePath.h"
#include "platform/NativePath.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"

namespace telvane {

namespace {

constexpr ScrambledLiteral kNameMarker("@name=");   // value at +6
constexpr ScrambledLiteral kSeparatorMarker("@=");  // value at +2
// The other markers also begin with this character, so a value ends where the next marker starts,
// and no value can contain an "@".
constexpr ScrambledLiteral kEndMarker("@");
constexpr ScrambledLiteral kSecondMarker("@s=");  // value at +3
constexpr ScrambledLiteral kFourthMarker("@f=");  // value at +3
constexpr ScrambledLiteral kFirstFlagMarker("@stable");
constexpr ScrambledLiteral kSecondFlagMarker("@beta");
constexpr ScrambledLiteral kDefaultAppName("vorta");
constexpr ScrambledLiteral kDefaultFirstValue("default");
constexpr ScrambledLiteral kCommonDefault("none");
constexpr ScrambledLiteral kAlternativeFlagValue("beta");
constexpr ScrambledLiteral kFourthDefault("0");
constexpr ScrambledLiteral kVersion("25.08.11.1");
constexpr ScrambledLiteral kStartupFormat("setup version %s, app name %s\n");

static_assert(kNameMarker.size() == 6 && kSeparatorMarker.size() == 2 &&
                  kSecondMarker.size() == 3 && kFourthMarker.size() == 3,
              "the value offsets follow from the marker lengths");

// The value that starts at `start`: up to the next end marker, or to the end of the name.
std::string ValueFrom(const std::string& name, std::size_t start, const std::string& endMarker) {
  const std::size_t end = name.find(endMarker, start);
  return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The value after `marker` (which is `offset` bytes long), or `fallback` without the marker.
std::string MarkedValue(const std::string& name, const std::string& marker, std::size_t offset,
                        const std::string& endMarker, const std::string& fallback) {
  const std::size_t p = name.find(marker);
  if (p == std::string::npos) return fallback;
  // For "a@f=7@" the marker is found at 1, the value starts at 1 + 3 = 4 and ends before the "@"
  // at 5, which gives "7".
  return ValueFrom(name, p + offset, endMarker);
}

std::string LastComponent(const std::string& path) {
  // A path that ends in the separator gives an empty text; parsing that finds no marker and yields
  // the defaults.
  const std::size_t slash = path.rfind(NativePath::Separator());
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileNameParameters ParseInstallerFileName(const std::string& fileName) {
  const std::string name = LastComponent(fileName);
  const std::string separator = kSeparatorMarker.str();
  const std::string endMarker = kEndMarker.str();
  FileNameParameters out;

  bool found = false;
  const std::size_t p = name.find(kNameMarker.str());
  if (p != std::string::npos) {
    const std::size_t start = p + kNameMarker.size();
    // The separator is preferred even when a plain "@" comes sooner: "@name=x@s=y@=c" gives
    // "x@s=y", while "@name=x@s=y@" has no separator and gives "x".
    std::size_t q = name.find(separator, start);
    if (q == std::string::npos) q = name.find(endMarker, start);
    if (q != std::string::npos) {
      // The name may be empty: "@name=@=" counts as found, so appNameDefaulted stays false.
      out.appName = name.substr(start, q - start);
      found = true;
    }
  }
  if (!found) {
    out.appName = kDefaultAppName.str();
    out.appNameDefaulted = true;
  }

  out.param1 =
      MarkedValue(name, separator, kSeparatorMarker.size(), endMarker, kDefaultFirstValue.str());
  out.param2 =
      MarkedValue(name, kSecondMarker.str(), kSecondMarker.size(), endMarker, kCommonDefault.str());
  // The flags carry no value, so their presence is enough; a longer word such as "@beta2" matches
  // too.
  if (name.find(kFirstFlagMarker.str()) == std::string::npos &&
      name.find(kSecondFlagMarker.str()) != std::string::npos) {
    out.param3 = kAlternativeFlagValue.str();
  } else {
    out.param3 = kCommonDefault.str();
  }
  out.param4 =
      MarkedValue(name, kFourthMarker.str(), kFourthMarker.size(), endMarker, kFourthDefault.str());
  return out;
}

std::string InstallerFileName() {
  return LastComponent(GetModuleFilePath());
}

void WriteStartupLine(const std::string& appName) {
  // The name is passed as an argument, so percent signs in it are printed and not interpreted.
  std::printf(kStartupFormat.Reveal().c_str(), kVersion.Reveal().c_str(), appName.c_str());
}

}  // namespace telvane
