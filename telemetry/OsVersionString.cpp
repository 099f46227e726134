/*
 * Formats the three version numbers of the running system as dotted decimals, or gives a fixed
 * word when the query fails.
 */
#include <cstdio>

#include "platform/OsVersion.h"
#include "platform/ScrambledLiteral.h"
#include "telemetry/SystemFacts.h"

namespace telvane {

std::string GetOsVersionString() {
  OsVersion version;
  if (!GetOsVersion(version)) return TV_TEXT("Unknown").str();
  char text[48];
  std::snprintf(text, sizeof text, TV_TEXT("%u.%u.%u").c_str(), version.major, version.minor,
                version.patch);
  return text;
}

}  // namespace telvane
