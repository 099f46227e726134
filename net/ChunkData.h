// ChunkData: one byte range [start, end] (end inclusive) of a chunked download. The range's bytes
// land in `data`, or - when `target` is set - directly at `target`, a place of end - start + 1
// bytes inside the file's one buffer, so a chunked file is never held twice. `received` counts
// the bytes of the current attempt; `ok` tells whether the range arrived whole.
#pragma once

#include <cstdint>
#include <vector>

namespace telvane {

struct ChunkData {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::vector<char> data;
  bool ok = false;
  char* target = nullptr;
  std::int64_t received = 0;
};

}  // namespace telvane
