// SystemFacts: the machine facts that go with every analytics event. Each function returns UTF-8
// text and never fails; every failure ends in a fixed fallback value.
//
//   GetOsVersionString     "major.minor.build" of the running system, or "Unknown".
//   GetFileVersionString   the fixed file version of a Windows executable's version resource,
//                          "a.b.c.d", or empty text.
//   GetSteamVersion        the file version of the Steam client registered as the handler of the
//                          steam (else steamlink) URL protocol; "0.0.0.0" when that file has no
//                          version, "未安装" when no client is found.
//   GetNetworkFingerprint  a number derived from the default gateway's hardware address (the same
//                          gateway always gives the same text), or a fixed fallback text.
//   GetDeviceIdentifier    the machine's identifier, or empty text when missing or longer than 63
//                          bytes.
// `procRoot` (default /proc) lets tests point the gateway look-up at fixture tables.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

std::string GetOsVersionString();
std::string GetFileVersionString(const std::string& path);
std::string GetSteamVersion();
std::string GetNetworkFingerprint(const char* procRoot = nullptr);
std::uint32_t GetGatewayAddress(const char* procRoot = nullptr);
bool GetGatewayMac(std::uint8_t mac[6], const char* procRoot = nullptr);
std::string GetDeviceIdentifier();

// The fingerprint text of one hardware address.
std::string FingerprintOfMac(const std::uint8_t mac[6]);
// The fallback fingerprint when no gateway hardware address is found.
std::string FingerprintFallback();

}  // namespace telvane
