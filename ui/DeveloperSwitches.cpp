#include "DeveloperSwitches.h"
namespace telvane {
bool ReadTestMode() { return false; }
void OpenDebugConsole() {}
}  // namespace telvane
