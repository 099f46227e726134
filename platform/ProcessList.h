// ProcessList: find running processes by executable file name and end them.
//
// FindProcessesByName lists the ids of the processes whose executable file name (the last path
// component, e.g. "client.exe") equals `name` without regard to ASCII letter case, in ascending
// id order. On Linux the name comes from /proc/<pid>/exe, or from /proc/<pid>/comm when the
// executable link cannot be read (another user's process, a kernel thread); comm holds only 15
// bytes, so when it fills them and starts `name`, the file name of the command line's first word
// is compared instead.
// On Windows the names come from a Tool Help process snapshot, in UTF-8.
// KillProcess ends a process at once (Linux: SIGKILL; Windows: opened with all access rights and
// terminated with exit code 0); true when that was done.
// CurrentProcessId is the id of the calling process, as the other two see it.
#pragma once

#include <string>
#include <vector>

namespace telvane {

using ProcessId = int;

std::vector<ProcessId> FindProcessesByName(const std::string& name);
bool KillProcess(ProcessId pid);
ProcessId CurrentProcessId();

}  // namespace telvane
