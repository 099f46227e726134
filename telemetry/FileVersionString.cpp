/*
 * Splits each 32-bit half from PeVersionReader::Read into two 16-bit numbers, high part first, and
 * joins the four with dots; 0x000A0001 in the first half gives "10.1". A failed read gives empty
 * text.
 */
#include <cstdio>

#include "platform/ScrambledLiteral.h"
#include "telemetry/PeVersionReader.h"
#include "telemetry/SystemFacts.h"

namespace telvane {

std::string GetFileVersionString(const std::string& path) {
  PeVersionReader::FileVersion version;
  if (!PeVersionReader::Read(path, version)) return std::string();
  char text[48];
  std::snprintf(text, sizeof text, TV_TEXT("%u.%u.%u.%u").c_str(),
                static_cast<unsigned>(version.mostSignificant >> 16),
                static_cast<unsigned>(version.mostSignificant & 0xFFFFu),
                static_cast<unsigned>(version.leastSignificant >> 16),
                static_cast<unsigned>(version.leastSignificant & 0xFFFFu));
  return text;
}

}  // namespace telvane
