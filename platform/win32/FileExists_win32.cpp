#include <windows.h>

#include <shlwapi.h>

#include <string>

#include "platform/FileHelpers.h"
#include "platform/win32/WidePath.h"

namespace telvane {

// Read like every other narrow path of the installer (UTF-8, else the ANSI code page).
bool FileExists(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  return PathFileExistsW(WidePath(path).c_str()) != FALSE;
}

}  // namespace telvane
