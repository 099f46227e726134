// WebAddress: open a web address in the user's web browser. Only http and https addresses are
// opened (IsWebAddress: the scheme in any letter case, something after it, no control characters);
// anything else could name a program or a file to run. Returns true when the opener was started;
// the opener's own outcome is not awaited.
// Linux: xdg-open with the address as its single argument, never through a shell.
// Windows: the shell's "open" verb (ShellExecuteA, shown maximised).
#pragma once

namespace telvane {

bool OpenWebAddress(const char* address);
bool IsWebAddress(const char* address);

}  // namespace telvane
