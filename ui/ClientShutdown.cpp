#include "ClientShutdown.h"
#include "platform/ProcessList.h"
namespace telvane {
bool AskClientExit() { return false; }
bool EnsureClientClosed() { return true; }
bool IsProcessRunning(const std::string& exeName) { return !FindProcessesByName(exeName).empty(); }
bool KillProcesses(const std::string& exeName) {
  for (ProcessId pid : FindProcessesByName(exeName)) KillProcess(pid);
  return true;
}
}  // namespace telvane
