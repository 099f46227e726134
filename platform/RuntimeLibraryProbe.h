// RuntimeLibraryProbe: checks at start-up that the system library the installer's window relies
// on can be loaded. On Windows that is the common controls, comctl32.dll, which the program's
// manifest binds to version 6; the library is loaded and kept, never used further, and false
// means it cannot be loaded. On Linux the window's libraries (GTK 3) are linked to the program,
// so the loader refuses to start it without them: there is nothing left to probe, and the probe
// always returns true.
#pragma once

namespace telvane {

bool ProbeRuntimeLibrary();

}  // namespace telvane
