// EndProcess: the one way the installer process ends once other threads may be running (download
// threads, analytics uploads, the installation worker). It flushes standard output and standard
// error and ends the process at once: no static destructor and no library exit handler runs, so
// no thread still at work can touch an object or a library state that is being torn down.
// Long-lived objects (the engine, the profile, the reporter) are therefore never destroyed.
// On Linux this is _exit; on Windows TerminateProcess on the process itself, so no library's
// detach notification runs either.
#pragma once

namespace telvane {

[[noreturn]] void EndProcess(int exitCode);

}  // namespace telvane

namespace telvane {

// Process-wide signal dispositions set once at start: a write to a closed pipe or socket fails
// with an error instead of ending the process (on Windows it always does; nothing to set).
void PrepareProcessSignals();

}  // namespace telvane
