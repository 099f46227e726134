// MachineAddress: the hardware address that identifies this machine to the install report.
//
// ReadMachineAddress takes the node of a new time-based UUID, which the system fills with a
// network interface's hardware address. When the UUID carries no hardware address (its node is a
// random one, marked by the multicast bit) it falls back to the first interface with a non-zero
// hardware address of 6 bytes; without one the UUID's node is used as it is. Always fills all six
// bytes.
// Linux: libuuid's time-based UUID; interfaces in name order from `sysRoot`/class/net (default
// "/sys").
// Windows: UuidCreateSequential; interfaces in GetAdaptersInfo's order; `sysRoot` is not used.
#pragma once

#include <cstdint>

namespace telvane {

void ReadMachineAddress(std::uint8_t address[6], const char* sysRoot = nullptr);

// The choice above for a given UUID node.
void MachineAddressFromNode(const std::uint8_t node[6], std::uint8_t address[6],
                            const char* sysRoot = nullptr);

// The first interface's hardware address as above; false when there is none.
bool ReadFirstHardwareAddress(std::uint8_t address[6], const char* sysRoot = nullptr);

}  // namespace telvane
