/*
 * Takes the kernel's release string from uname and leaves its parsing to ParseOsRelease.
 */
#include <sys/utsname.h>

#include "platform/OsVersion.h"

namespace telvane {

bool GetOsVersion(OsVersion& version) {
  struct utsname names;
  if (uname(&names) != 0) return false;
  return ParseOsRelease(names.release, version);
}

}  // namespace telvane
