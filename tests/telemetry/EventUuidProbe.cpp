// A process that draws one event id: prints "<seconds before> <uuid> <seconds after>", the clock
// read around the first draw (which seeds the process-wide sequence).
#include <cstdio>
#include <ctime>

#include "telemetry/EventUuid.h"

int main() {
  const long long before = static_cast<long long>(std::time(nullptr));
  const std::string uuid = telvane::NewEventUuid();
  const long long after = static_cast<long long>(std::time(nullptr));
  std::printf("%lld %s %lld\n", before, uuid.c_str(), after);
  return 0;
}
