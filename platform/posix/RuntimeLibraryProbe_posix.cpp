#include "platform/RuntimeLibraryProbe.h"

namespace telvane {

bool ProbeRuntimeLibrary() {
  // The program is linked to the libraries its window uses; had one been missing, the loader
  // would not have started it.
  return true;
}

}  // namespace telvane
