// Processes through a Tool Help snapshot; ending one is TerminateProcess with exit code 0.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/ProcessList.h"
#include "platform/WideText.h"

namespace telvane {

std::vector<ProcessId> FindProcessesByName(const std::string& name) {
  std::vector<ProcessId> found;
  if (name.empty()) return found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry;
  // Process32FirstW checks dwSize first; left unset, the call fails and the loop ends without
  // looking at one process.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    // The entry holds the file name without its folder, so the caller passes a name such as
    // "tool.exe", not a path.
    if (EqualsIgnoringAsciiCase(WideToUtf8(entry.szExeFile), name))
      found.push_back(static_cast<ProcessId>(entry.th32ProcessID));
  }
  CloseHandle(snapshot);
  // The snapshot promises no order; sorting gives callers ascending ids.
  std::sort(found.begin(), found.end());
  return found;
}

bool KillProcess(ProcessId pid) {
  if (pid <= 0) return false;  // 0 is the idle process, never a program
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  // TerminateProcess only starts the ending and does not wait, so true can come back while the
  // process is still going away.
  const bool ended = TerminateProcess(process, 0) != FALSE;
  CloseHandle(process);
  return ended;
}

ProcessId CurrentProcessId() {
  return static_cast<ProcessId>(GetCurrentProcessId());
}

}  // namespace telvane
