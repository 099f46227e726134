// DefaultGateway: the IPv4 default gateway and its hardware address from the system's routing and
// neighbour tables (/proc/net/route and /proc/net/arp on Linux, under `procRoot`, default "/proc",
// which tests point at fixture files).
//
// ReadDefaultGatewayAddress returns the gateway of the default route that is up and has a gateway
// (the lowest metric wins; the first listed among equals) as an IPv4 address in network byte order
// (as inet_addr gives it), or 0 when there is none.
// ReadHardwareAddress looks the address (network byte order) up in the neighbour table and copies
// its 6-byte hardware address into `mac`; false when there is no complete entry.
#pragma once

#include <cstdint>

namespace telvane {

std::uint32_t ReadDefaultGatewayAddress(const char* procRoot = nullptr);
bool ReadHardwareAddress(std::uint32_t address, std::uint8_t mac[6],
                         const char* procRoot = nullptr);

}  // namespace telvane
