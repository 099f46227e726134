#include "platform/LargeBuffer.h"

namespace telvane {

// Windows has no advice that turns pages of an existing allocation into large pages: large pages
// exist only for memory allocated with MEM_LARGE_PAGES, which needs the "lock pages in memory"
// privilege that an installer's account does not hold. The hint therefore does nothing here.
void AdviseLargeBuffer(void* data, std::size_t size) {
  (void)data;
  (void)size;
}

}  // namespace telvane
