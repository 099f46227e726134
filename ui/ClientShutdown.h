// (placeholder until client shutdown lands)
#pragma once
#include <string>
namespace telvane {
bool AskClientExit();
bool EnsureClientClosed();
bool IsProcessRunning(const std::string& exeName);
bool KillProcesses(const std::string& exeName);
}  // namespace telvane
