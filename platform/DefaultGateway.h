// DefaultGateway: the IPv4 default gateway and its hardware address from the system's network
// tables.
//
// ReadDefaultGatewayAddress returns the default gateway as an IPv4 address in network byte order
// (as inet_addr gives it), or 0 when there is none.
// ReadHardwareAddress copies the 6-byte hardware address of that address (network byte order) into
// `mac`; false when the system does not know it.
// Linux: the default route that is up and has a gateway in /proc/net/route (the lowest metric
// wins; the first listed among equals), its complete entry in /proc/net/arp; both under
// `procRoot`, default "/proc", which tests point at fixture files.
// Windows: the first gateway of the first adapter of GetAdaptersInfo, whatever its kind, and an
// ARP request to it with SendARP (which may wait for the answer); `procRoot` is not used.
#pragma once

#include <cstdint>

namespace telvane {

std::uint32_t ReadDefaultGatewayAddress(const char* procRoot = nullptr);
bool ReadHardwareAddress(std::uint32_t address, std::uint8_t mac[6],
                         const char* procRoot = nullptr);

}  // namespace telvane
