// Fuzz target: the download configuration reader (setupdownload.config).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/DownloadConfig.h"

// No result is checked here: a finding is a crash or sanitizer report while the body is parsed or
// the limit computed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const telvane::DownloadConfig config = telvane::DownloadConfig::FromResponse(true, body);
  (void)config.EffectiveThreadLimit();
  return 0;
}
