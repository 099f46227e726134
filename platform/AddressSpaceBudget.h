// AddressSpaceBudget: how much address space this process has for what it holds in memory.
//
// Returns the size of the process's user address space when that is small enough for a package
// held in memory to exhaust it - a 32-bit process: 2 GiB, or up to 4 GiB for a large-address-aware
// program on 64-bit Windows - and 0 (no budget) for a 64-bit process.
// Windows: the total virtual memory GlobalMemoryStatusEx reports for the calling process.
// Linux: 3 GiB for a 32-bit process (the usual split).
#pragma once

#include <cstdint>

namespace telvane {

std::uint64_t AddressSpaceBudget();

}  // namespace telvane
