#include "platform/MachineId.h"
#include "telemetry/SystemFacts.h"

namespace telvane {

std::string GetDeviceIdentifier() {
  // The value is read into a 64-byte buffer with its terminator; a longer value does not fit.
  constexpr std::size_t kBufferSize = 64;
  std::string id = ReadMachineId();
  if (id.size() + 1 > kBufferSize) return std::string();
  return id;
}

}  // namespace telvane
