/*
 * Tests existence with access, so a dangling link counts as missing.
 */
#include <unistd.h>

#include "platform/FileHelpers.h"

namespace telvane {

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  return ::access(path, F_OK) == 0;
}

}  // namespace telvane
