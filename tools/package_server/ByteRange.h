// ByteRange: one "Range: bytes=..." header resolved against a file size, as the file endpoint
// answers it. Only a single range of the forms a-b, a- and -n is understood; anything else
// (several ranges, other units, malformed bounds) is not present and gets the whole file. A range
// that is present but starts past the end, or an empty suffix, is not satisfiable (416).
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

struct ByteRange {
  bool present = false;  // the request asked for one range we understand
  bool satisfiable = true;
  std::int64_t first = 0;  // when present and satisfiable: first <= last < size
  std::int64_t last = 0;

  static ByteRange Parse(const std::string& header, std::int64_t size);
};

}  // namespace telvane
