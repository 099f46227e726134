// Helper programs of the desktop (xdg-mime, gio): started by name from PATH without a shell, the
// arguments as a list, standard input, output and error on /dev/null so nothing of theirs reaches
// the installer's log. RunHelperProgram waits up to timeoutMs for the program to end and returns
// its exit code; -1 when it could not be started, did not exit normally or is still running (it
// is then left to finish on its own).
//
// SetDefaultSignals fills spawn attributes so the started program begins with the default
// disposition of every signal and an empty signal mask, whatever this process ignores (SIGPIPE)
// or the calling thread blocks; every program the installer starts gets them.
#pragma once

#include <spawn.h>

#include <string>
#include <vector>

namespace telvane {

// Initialises `attributes` (the caller destroys them); false when that failed.
bool SetDefaultSignals(posix_spawnattr_t* attributes);

int RunHelperProgram(const std::string& name, const std::vector<std::string>& arguments,
                     int timeoutMs);

}  // namespace telvane
