/*
 * Both conversions return the path unchanged, because here host paths are already Linux paths.
 */
#include "tests/support/HostPath.h"

namespace telvane::test {

std::string HostPath::ToLinux(const std::string& path) {
  return path;
}

std::string HostPath::FromLinux(const std::string& path) {
  return path;
}

bool HostPath::NeedsConversion(const std::string&) {
  return false;
}

}  // namespace telvane::test
