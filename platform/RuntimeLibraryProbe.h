// RuntimeLibraryProbe: checks at start-up that the system library the installer's window relies
// on can be loaded (on Windows the common controls, comctl32.dll, which the program's manifest
// binds to version 6; on Linux the GTK 3 library). The library is loaded and kept, never used
// further; false when it cannot be loaded.
#pragma once

namespace telvane {

bool ProbeRuntimeLibrary();

}  // namespace telvane
