/*
 * Turns a Range header into inclusive byte positions within a file of known size. Each early
 * return leaves present false until the syntax has been accepted; after that, only satisfiable can
 * still fail.
 */
#include "tools/package_server/ByteRange.h"

#include <algorithm>

#include "tools/package_server/DecimalNumber.h"

namespace telvane {

ByteRange ByteRange::Parse(const std::string& header, std::int64_t size) {
  ByteRange range;
  const std::string prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return range;
  const std::string rangeText = header.substr(prefix.size());
  if (rangeText.find(',') != std::string::npos)
    return range;  // several ranges: send the whole file
  const std::size_t dash = rangeText.find('-');
  if (dash == std::string::npos) return range;
  const std::string a = rangeText.substr(0, dash);
  const std::string b = rangeText.substr(dash + 1);
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (a.empty()) {  // suffix: the last b bytes
    if (!ParseDecimal(b, last)) return range;
    range.present = true;
    if (last == 0 || size == 0) {
      range.satisfiable = false;
      return range;
    }
    // With size 1000, "-300" gives 700 to 999, and "-5000" is cut to the whole file.
    range.first = std::max<std::int64_t>(0, size - last);
    range.last = size - 1;
    return range;
  }
  if (!ParseDecimal(a, first)) return range;
  if (b.empty()) {
    last = size - 1;
  } else if (!ParseDecimal(b, last) || last < first) {
    return range;
  }
  range.present = true;
  // Also catches "0-" on an empty file, where last would be -1.
  if (first >= size) {
    range.satisfiable = false;
    return range;
  }
  range.first = first;
  // An end past the file is cut: "900-5000" of 1000 bytes gives 900 to 999.
  range.last = std::min(last, size - 1);
  return range;
}

}  // namespace telvane
