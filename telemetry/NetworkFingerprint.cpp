/*
 * Follows a chain from the default gateway's address to its hardware address to a checksum printed
 * as a decimal number. When either look-up fails, the fallback text takes the number's place.
 */
#include <zlib.h>

#include <cstdio>

#include "platform/DefaultGateway.h"
#include "platform/ScrambledLiteral.h"
#include "telemetry/SystemFacts.h"

namespace telvane {

std::uint32_t GetGatewayAddress(const char* procRoot) {
  return ReadDefaultGatewayAddress(procRoot);
}

bool GetGatewayMac(std::uint8_t mac[6], const char* procRoot) {
  const std::uint32_t address = GetGatewayAddress(procRoot);
  // Zero stands for no gateway, so no hardware address is looked up for it.
  if (address == 0) return false;
  return ReadHardwareAddress(address, mac, procRoot);
}

std::string FingerprintFallback() {
  return TV_TEXT("unknown").str();
}

// The checksum runs over the 17 characters of text, not the six raw bytes, so letter case and
// hyphens affect the result.
std::string FingerprintOfMac(const std::uint8_t mac[6]) {
  char text[32];
  const int length =
      std::snprintf(text, sizeof text, TV_TEXT("%02X-%02X-%02X-%02X-%02X-%02X").c_str(), mac[0],
                    mac[1], mac[2], mac[3], mac[4], mac[5]);
  // CRC-32 (reflected 0xEDB88320, register inverted on entry and exit) continued from 0x12345678.
  const uLong crc =
      crc32(0x12345678UL, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(length));
  // The shift leaves 31 bits, so the negation cannot overflow: 0x80000001 becomes 0x40000000 and
  // prints as "-1073741824".
  const std::int32_t value = -static_cast<std::int32_t>(static_cast<std::uint32_t>(crc) >> 1);
  char number[16];
  std::snprintf(number, sizeof number, TV_TEXT("%d").c_str(), static_cast<int>(value));
  return number;
}

std::string GetNetworkFingerprint(const char* procRoot) {
  std::uint8_t mac[6] = {};
  if (!GetGatewayMac(mac, procRoot)) return FingerprintFallback();
  return FingerprintOfMac(mac);
}

}  // namespace telvane
