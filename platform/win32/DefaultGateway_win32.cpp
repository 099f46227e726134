// The default gateway from the IP helper: the first adapter of GetAdaptersInfo's list, whatever its
// kind, and its first gateway address; the hardware address from an ARP request (SendARP), which
// may wait for the gateway's answer. `procRoot` has no meaning here.
#include <winsock2.h>  // before windows.h, which it includes

#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "platform/DefaultGateway.h"

namespace telvane {

std::uint32_t ReadDefaultGatewayAddress(const char* procRoot) {
  (void)procRoot;
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return 0;
  std::vector<unsigned char> buffer(size, 0);  // keeps the records' alignment (heap memory)
  auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (GetAdaptersInfo(adapters, &size) != ERROR_SUCCESS) return 0;
  const unsigned long address = inet_addr(adapters->GatewayList.IpAddress.String);
  return address == INADDR_NONE ? 0 : static_cast<std::uint32_t>(address);
}

bool ReadHardwareAddress(std::uint32_t address, std::uint8_t mac[6], const char* procRoot) {
  (void)procRoot;
  if (address == 0 || mac == nullptr) return false;
  ULONG result[32] = {};  // 128 bytes
  ULONG length = sizeof result;
  if (SendARP(static_cast<IPAddr>(address), 0, result, &length) != NO_ERROR || length < 6) {
    return false;
  }
  std::memcpy(mac, result, 6);
  return true;
}

}  // namespace telvane
