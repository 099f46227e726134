// ClientShutdown: makes sure the installed client is not running before its files are written.
//
// AskClientExit: finds the client's main window by its class name and sends it the exit request
// (copy-data: wParam 1, identifier 0, the 19 bytes {"callname":"exit"} without a terminating
// zero), waiting at most 5 s for the client to handle it, so a hung client cannot hang the
// caller. True when the window was found.
// EnsureClientClosed: asks the client to exit and waits 500 ms; while its window is still there it
// asks the user (Yes/No, No by default, so a box without a display answers No) and, on Yes, asks
// the client again. True once the window is gone, false when the user answers No.
// IsProcessRunning / KillProcesses: processes whose executable file name equals the name without
// regard to letter case, other than the calling process; KillProcesses ends them all at once,
// ignores failures and always returns true.
// All four run on the UI thread.
#pragma once

#include <string>

namespace telvane {

bool AskClientExit();
bool EnsureClientClosed();
bool IsProcessRunning(const std::string& exeName);
bool KillProcesses(const std::string& exeName);

}  // namespace telvane
