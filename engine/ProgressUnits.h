// ProgressUnits: turns the engine's 64-bit byte counts into the 32-bit numerator and denominator
// the progress display reads. Both are divided by the same power of 1024 - the smallest that makes
// the total fit a signed 32-bit integer - so their ratio (the percentage) stays right for packages
// over 2 GiB.
#pragma once

#include <cstdint>

namespace telvane {

struct ProgressUnits {
  std::int32_t done = 0;
  std::int32_t total = 0;

  static ProgressUnits Scale(std::int64_t doneBytes, std::int64_t totalBytes);
};

}  // namespace telvane
