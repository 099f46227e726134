// A 64-bit process has no budget. A 32-bit process has the user address space the system gives
// it: 2 GiB, 3 GiB with the boot option, 4 GiB under 64-bit Windows when the program is marked
// large-address-aware.
#include <windows.h>

#include "platform/AddressSpaceBudget.h"

namespace telvane {

std::uint64_t AddressSpaceBudget() {
  if constexpr (sizeof(void*) >= 8) return 0;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::uint64_t{2} << 30;
  return status.ullTotalVirtual;
}

}  // namespace telvane
