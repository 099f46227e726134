#include <windows.h>

#include <shlwapi.h>

#include <string>

#include "FileHelpers.h"
#include "TextConversion.h"

namespace telvane {

bool FileExists(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  return PathFileExistsW(AnsiToWide(path).c_str()) != FALSE;
}

}  // namespace telvane
