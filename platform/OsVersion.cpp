#include "platform/OsVersion.h"

namespace telvane {

namespace {

// Reads a decimal number at *p; false when there is no digit or it overflows.
bool ReadNumber(const char*& p, unsigned& value) {
  if (*p < '0' || *p > '9') return false;
  unsigned long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > 0xFFFFFFFFull) return false;
    ++p;
  }
  value = static_cast<unsigned>(v);
  return true;
}

}  // namespace

bool ParseOsRelease(const char* release, OsVersion& version) {
  if (release == nullptr) return false;
  OsVersion parsed;
  const char* p = release;
  if (!ReadNumber(p, parsed.major)) return false;
  if (*p == '.') {
    ++p;
    if (ReadNumber(p, parsed.minor) && *p == '.') {
      ++p;
      ReadNumber(p, parsed.patch);
    }
  }
  version = parsed;
  return true;
}

}  // namespace telvane
