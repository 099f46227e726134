// EventUuid: the UUID text put into every analytics record. Eight 15-bit numbers from one
// pseudo-random sequence become eight 16-bit fields: three plain draws, the version field
// 0x4000 | (draw & 0xFFF), the variant field 0x8000 + draw % 0x3FFF, three plain draws, written as
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower-case hex. NewEventUuid draws from the
// process-wide sequence, seeded once before its first draw from the system's random source mixed
// with the time and the process id, so processes started together still draw different ids.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

class EventUuidGenerator {
 public:
  explicit EventUuidGenerator(std::uint32_t seed) : state_(seed) {}

  // Next number of the sequence, 0 to 32767.
  int Draw();
  // A new UUID text from the next eight draws.
  std::string NewUuid();

 private:
  std::uint32_t state_;
};

std::string NewEventUuid();

}  // namespace telvane
