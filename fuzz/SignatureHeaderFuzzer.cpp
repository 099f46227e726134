// Fuzz target: the package server's request signature header reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/package_server/SignatureCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto fields = telvane::ParseSignatureHeader(value);
  // An accepted header must give a 32-character sign, the length of an MD5 in hex, and a
  // non-negative time; a refused header passes.
  if (fields && (fields->sign.size() != 32 || fields->time < 0)) std::abort();
  return 0;
}
