// A 64-bit process has no budget; a 32-bit one gets the user part of the usual 3 GiB / 1 GiB split.
#include "platform/AddressSpaceBudget.h"

namespace telvane {

std::uint64_t AddressSpaceBudget() {
  if constexpr (sizeof(void*) >= 8) return 0;
  return std::uint64_t{3} << 30;
}

}  // namespace telvane
