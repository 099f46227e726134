// The default gateway from the kernel's tables. /proc/net/route prints addresses as the hex of the
// 32-bit value as it sits in memory, so the parsed number is already in network byte order on
// this machine; /proc/net/arp prints dotted addresses and colon-separated hardware addresses.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/DefaultGateway.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

constexpr unsigned long kRouteUp = 0x1;
constexpr unsigned long kRouteGateway = 0x2;
// The same bit as kRouteGateway, but for the flags column of the ARP table.
constexpr unsigned long kArpComplete = 0x2;

// A null or empty root falls back to the system's own, so back() has a character to look at.
std::string ProcFile(const char* procRoot, const char* relative) {
  std::string root = procRoot != nullptr && *procRoot != '\0' ? procRoot : TV_TEXT("/proc").str();
  if (root.back() != '/') root += '/';
  return root + relative;
}

// The whole text must be a number, as strtoul stops quietly at the first foreign character. Base
// 16 also takes a leading "0x", so "0x2" reads as 2.
bool ParseHex(const std::string& text, unsigned long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, 16);
  return end != nullptr && *end == '\0';
}

bool ParseMac(const std::string& text, std::uint8_t mac[6]) {
  unsigned bytes[6];
  char tail = 0;
  // The final %c catches trailing text: a seventh conversion makes the count 7 and the text is
  // refused. %2x keeps each value within a byte.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                  &bytes[3], &bytes[4], &bytes[5], &tail) != 6)
    return false;
  bool allZero = true;
  for (int i = 0; i < 6; ++i) {
    mac[i] = static_cast<std::uint8_t>(bytes[i]);
    if (bytes[i] != 0) allZero = false;
  }
  return !allZero;
}

}  // namespace

// Picks the lowest metric among the usable default routes and returns 0 when there is none. The
// result can go straight to ReadHardwareAddress, which compares it in the same byte order.
std::uint32_t ReadDefaultGatewayAddress(const char* procRoot) {
  std::ifstream in(ProcFile(procRoot, TV_TEXT("net/route").c_str()));
  if (!in) return 0;
  std::string line;
  std::getline(in, line);  // column titles
  std::uint32_t best = 0;
  unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
  bool found = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
      continue;
    unsigned long dest = 0, gw = 0, fl = 0, met = 0, msk = 0;
    if (!ParseHex(destination, dest) || !ParseHex(gateway, gw) || !ParseHex(flags, fl) ||
        !ParseHex(mask, msk))
      continue;
    char* end = nullptr;
    // The metric is decimal, unlike the other columns: "100" read as hex would become 256 and
    // upset the ranking.
    met = std::strtoul(metric.c_str(), &end, 10);
    if (end == nullptr || *end != '\0') continue;
    // A default route matches every destination, so both its destination and its mask are zero; a
    // zero gateway names no router to return.
    if (dest != 0 || msk != 0 || gw == 0) continue;
    if ((fl & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
    // The first of equal metrics wins. The found flag lets in a first route whose metric is
    // already the maximum.
    if (!found || met < bestMetric) {
      best = static_cast<std::uint32_t>(gw);
      bestMetric = met;
      found = true;
    }
  }
  return found ? best : 0;
}

// Looks for the first complete ARP entry of the address, given in network byte order. An unusable
// row is skipped, not treated as a failure.
bool ReadHardwareAddress(std::uint32_t address, std::uint8_t mac[6], const char* procRoot) {
  if (address == 0 || mac == nullptr) return false;
  std::ifstream in(ProcFile(procRoot, TV_TEXT("net/arp").c_str()));
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ip, hwType, flags, hwAddress;
    if (!(fields >> ip >> hwType >> flags >> hwAddress)) continue;
    in_addr parsed{};
    if (inet_pton(AF_INET, ip.c_str(), &parsed) != 1 || parsed.s_addr != address) continue;
    unsigned long fl = 0;
    if (!ParseHex(flags, fl) || (fl & kArpComplete) == 0) continue;
    // ParseMac may fill its array and still refuse an all-zero address, so a scratch copy keeps
    // the caller's mac unchanged unless the result is true.
    std::uint8_t candidate[6];
    if (!ParseMac(hwAddress, candidate)) continue;
    for (int i = 0; i < 6; ++i) mac[i] = candidate[i];
    return true;
  }
  return false;
}

}  // namespace telvane
