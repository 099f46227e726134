// BulkWrite: writes a large in-memory buffer to an open binary write stream (one made by
// CreateNewFile or LinkSafeTree::NewFile) straight from the buffer: whatever the stream still holds
// is flushed first, then the bytes go to the file through the stream's descriptor in large slices,
// without a copy through the stream's buffer. A short write goes on from where it stopped and an
// interrupted one is tried again. Returns 0 when every byte was written, else an errno value (EIO
// when a write makes no progress). The stream stays open: the caller flushes and closes it and
// checks both, as for any other write.
// Linux: write(2) of slices of at most 8 MiB.
// Windows: WriteFile on the stream's file handle, slices of at most 8 MiB.
#pragma once

#include <cstddef>
#include <cstdio>

namespace telvane {

int BulkWrite(std::FILE* out, const void* data, std::size_t size);

}  // namespace telvane
