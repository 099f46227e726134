#include "platform/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace telvane {

void AdviseLargeBuffer(void* data, std::size_t size) {
  // Transparent huge pages cut the page faults of filling the buffer by a factor of 512; only
  // whole 2 MiB pages inside the buffer can be advised.
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
#ifdef MADV_HUGEPAGE
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)first;
  (void)last;
#endif
}

}  // namespace telvane
