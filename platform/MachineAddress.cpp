#include "platform/MachineAddress.h"

#include <cstring>

namespace telvane {

void MachineAddressFromNode(const std::uint8_t node[6], std::uint8_t address[6],
                            const char* sysRoot) {
  std::memcpy(address, node, 6);
  const bool randomNode = (node[0] & 0x01) != 0;
  if (randomNode) ReadFirstHardwareAddress(address, sysRoot);
}

}  // namespace telvane
