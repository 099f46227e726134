// The node of UuidCreateSequential's UUID (the last six bytes of its final field). Without a
// network adapter the system makes the UUID unique to this machine only and says so
// (RPC_S_UUID_LOCAL_ONLY); the node is then taken as it is. The fallback list is the IP helper's
// adapter list in its own order; `sysRoot` has no meaning here.
#include <winsock2.h>  // before windows.h, which it includes

#include <iphlpapi.h>
#include <rpc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/MachineAddress.h"

namespace telvane {

bool ReadFirstHardwareAddress(std::uint8_t address[6], const char* sysRoot) {
  (void)sysRoot;
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return false;
  std::vector<unsigned char> buffer(size, 0);
  auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (GetAdaptersInfo(adapters, &size) != ERROR_SUCCESS) return false;
  for (const IP_ADAPTER_INFO* a = adapters; a != nullptr; a = a->Next) {
    if (a->AddressLength != 6) continue;
    if (std::all_of(a->Address, a->Address + 6, [](BYTE b) { return b == 0; })) continue;
    std::memcpy(address, a->Address, 6);
    return true;
  }
  return false;
}

void ReadMachineAddress(std::uint8_t address[6], const char* sysRoot) {
  UUID uuid{};
  const RPC_STATUS status = UuidCreateSequential(&uuid);
  if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) {
    std::memset(address, 0, 6);
    ReadFirstHardwareAddress(address, sysRoot);
    return;
  }
  MachineAddressFromNode(uuid.Data4 + 2, address, sysRoot);
}

}  // namespace telvane
