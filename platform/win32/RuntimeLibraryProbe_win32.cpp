#include "platform/RuntimeLibraryProbe.h"

#include <windows.h>

#include "platform/ScrambledLiteral.h"

namespace telvane {

bool ProbeRuntimeLibrary() {
  // The common controls the window's controls are made of (version 6 through the program's
  // manifest); kept loaded for the life of the process, as the window uses it anyway.
  return LoadLibraryA(TV_TEXT("comctl32.dll").c_str()) != nullptr;
}

}  // namespace telvane
