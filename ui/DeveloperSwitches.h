// (placeholder until the run parameters land)
#pragma once
namespace telvane {
bool ReadTestMode();
void OpenDebugConsole();
}  // namespace telvane
