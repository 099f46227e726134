/*
 * Scales both byte counts by one divisor, chosen from the total alone.
 */
#include "engine/ProgressUnits.h"

#include <algorithm>
#include <limits>

namespace telvane {

ProgressUnits ProgressUnits::Scale(std::int64_t doneBytes, std::int64_t totalBytes) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // A total of 3 GiB exceeds kMax, so the divisor becomes 1024 and the total 3145728.
  std::int64_t divisor = 1;
  while (totalBytes / divisor > kMax) divisor *= 1024;
  ProgressUnits units;
  units.total = static_cast<std::int32_t>(std::max<std::int64_t>(totalBytes / divisor, 0));
  units.done = static_cast<std::int32_t>(std::clamp<std::int64_t>(doneBytes / divisor, 0, kMax));
  return units;
}

}  // namespace telvane
