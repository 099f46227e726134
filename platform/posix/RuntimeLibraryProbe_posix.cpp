#include "platform/RuntimeLibraryProbe.h"

#include <dlfcn.h>

#include "platform/ScrambledLiteral.h"

namespace telvane {

bool ProbeRuntimeLibrary() {
  // Kept loaded for the life of the process, as the window uses it anyway.
  return dlopen(TV_TEXT("libgtk-3.so.0").c_str(), RTLD_LAZY | RTLD_LOCAL) != nullptr;
}

}  // namespace telvane
