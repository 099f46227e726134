// AdviseLargeBuffer: tells the system that a freshly reserved buffer of many megabytes will be
// filled whole soon (a package file held in memory), so it may back it with large pages. Only a
// hint: the buffer works the same without it, and failures are ignored.
#pragma once

#include <cstddef>

namespace telvane {

void AdviseLargeBuffer(void* data, std::size_t size);

}  // namespace telvane
