// Fuzz target: the file version read from a Windows executable's version resource.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "telemetry/PeVersionReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = telvane::fuzz::FuzzScratch::Instance().Write("input.exe", data, size);
  telvane::PeVersionReader::FileVersion version;
  telvane::PeVersionReader::Read(path, version);
  return 0;
}
