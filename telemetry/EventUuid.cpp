#include "EventUuid.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/ScrambledLiteral.h"

namespace telvane {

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
  if (generator == nullptr)
    generator = new EventUuidGenerator(static_cast<std::uint32_t>(std::time(nullptr)));
  return generator->NewUuid();
}

}  // namespace telvane
