#include "telemetry/EventUuid.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/ProcessList.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// The seed of the process-wide sequence. It must differ between installers started in the same
// second, or a collector that keeps one event per id drops one installer's events: the system's
// random source is mixed with the time and the process id (each alone may repeat or be missing).
std::uint32_t ProcessSeed() {
  std::uint64_t mixed = static_cast<std::uint64_t>(std::time(nullptr));
  mixed ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(CurrentProcessId())) << 32;
  try {
    std::random_device device;
    mixed ^= (static_cast<std::uint64_t>(device()) << 16) ^ device();
  } catch (...) {
    // No random source here: the time and the process id still tell processes apart.
  }
  // splitmix64's finaliser, so every input bit reaches the 32 bits kept.
  mixed ^= mixed >> 30;
  mixed *= 0xBF58476D1CE4E5B9u;
  mixed ^= mixed >> 27;
  mixed *= 0x94D049BB133111EBu;
  mixed ^= mixed >> 31;
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
}

}  // namespace

int EventUuidGenerator::Draw() {
  // Linear congruential sequence with 15-bit results.
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>((state_ >> 16) & 0x7FFFu);
}

std::string EventUuidGenerator::NewUuid() {
  unsigned fields[8];
  for (int i = 0; i < 3; ++i) fields[i] = static_cast<unsigned>(Draw());
  fields[3] = 0x4000u | (static_cast<unsigned>(Draw()) & 0x0FFFu);
  fields[4] = 0x8000u + static_cast<unsigned>(Draw()) % 0x3FFFu;
  for (int i = 5; i < 8; ++i) fields[i] = static_cast<unsigned>(Draw());
  char text[80];
  std::snprintf(text, sizeof text, TV_TEXT("%04x%04x-%04x-%04x-%04x-%04x%04x%04x").c_str(),
                fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                fields[7]);
  return text;
}

std::string NewEventUuid() {
  static std::mutex* const mutex = new std::mutex();
  static EventUuidGenerator* generator = nullptr;
  std::lock_guard<std::mutex> lock(*mutex);
  if (generator == nullptr) generator = new EventUuidGenerator(ProcessSeed());
  return generator->NewUuid();
}

}  // namespace telvane
