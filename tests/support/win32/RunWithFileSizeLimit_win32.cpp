/*
 * Reports that file size limits are unavailable and returns -1 without calling the given function.
 */
#include "tests/support/RunWithFileSizeLimit.h"

namespace telvane::test {

std::string FileSizeLimitUnavailable() {
  return "a file size limit is a Linux resource limit; Windows has none";
}

int RunWithFileSizeLimit(std::uint64_t, const std::function<int()>&) {
  return -1;
}

}  // namespace telvane::test
