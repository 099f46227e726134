// ShellUserStart: start the installed program as the user who started the installer.
//
// StartAsShellUser runs `path` (no arguments) in `workingDirectory` with the rights of the user
// whose desktop shell is running, not with the caller's own: an installer elevated for the
// install must not hand its administrator token to the program it starts. When that route cannot
// be taken it prints one line and starts the program itself (StartProcess). Returns true when the
// program was handed over or started.
// Windows: the desktop's own shell window (IShellWindows::FindWindowSW, SWC_DESKTOP) -> its top
// browser's active view -> the view's background object -> IShellFolderViewDual::Application ->
// IShellDispatch2::ShellExecute, which the shell's process carries out with its token. The
// shell starts the program after the call returns; its own failures are not reported back.
// Linux: the installer does not run elevated: StartProcess.
#pragma once

#include <string>

namespace telvane {

bool StartAsShellUser(const std::string& path, const char* workingDirectory);

}  // namespace telvane
