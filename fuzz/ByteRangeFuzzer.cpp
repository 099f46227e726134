// Fuzz target: the package server's Range header reading, against several file sizes. A range it
// serves must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/package_server/ByteRange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string header(reinterpret_cast<const char*>(data), size);
  for (const std::int64_t fileSize :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{1000}, std::int64_t{1} << 40}) {
    const telvane::ByteRange range = telvane::ByteRange::Parse(header, fileSize);
    if (range.present && range.satisfiable &&
        !(range.first >= 0 && range.first <= range.last && range.last < fileSize)) {
      std::abort();
    }
  }
  return 0;
}
