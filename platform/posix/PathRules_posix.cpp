#include "platform/PathRules.h"

namespace telvane {

bool PathRules::WindowsNames() {
  return false;
}

PathFault PathRules::Check(const std::string& path) {
  return CheckPortable(path);
}

// Linux file names are byte strings: two paths name one file only when they are equal.
std::string PathRules::SameFileKey(const std::string& path) {
  return path;
}

}  // namespace telvane
