// AdviseLargeBuffer: tells the system that a freshly reserved buffer of many megabytes will be
// filled whole soon (a package file held in memory), so it may back it with large pages. Only a
// hint: the buffer works the same without it, and failures are ignored.
// Linux: madvise(MADV_HUGEPAGE) on the whole 2 MiB pages inside the buffer.
// Windows: nothing (large pages exist only for memory allocated as such, with a privilege).
#pragma once

#include <cstddef>

namespace telvane {

void AdviseLargeBuffer(void* data, std::size_t size);

}  // namespace telvane
