// RuntimeLibraryProbe: checks at start-up that the system library the installer's window relies
// on can be loaded (on Linux the GTK 3 library). The library is loaded and kept, never used
// further; false when it cannot be loaded.
#pragma once

namespace telvane {

bool ProbeRuntimeLibrary();

}  // namespace telvane
