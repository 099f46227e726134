// DebugConsole: makes the process's log lines (printf-style on standard output) visible to a
// developer. False when nothing could be opened (standard output is then left as it was).
// On Windows a console is allocated (AllocConsole; false when the process has one already or none
// can be made) and standard output (unbuffered) and input are reopened on it.
// On Linux, standard output that is a terminal already shows them; otherwise standard output is
// reopened, line-buffered, onto "<state>/telvane/setup.log", where <state> is $XDG_STATE_HOME
// (absolute paths only) or $HOME/.local/state. Missing folders are created with mode 0700, the
// file with mode 0600; links are not followed and the file is appended to.
#pragma once

namespace telvane {

bool AttachDebugConsole();

}  // namespace telvane
