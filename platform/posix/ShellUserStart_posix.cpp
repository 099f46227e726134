// The Linux installer runs with the user's own rights: the program is started directly.
#include "platform/ProcessLauncher.h"
#include "platform/ShellUserStart.h"

namespace telvane {

bool StartAsShellUser(const std::string& path, const char* workingDirectory) {
  return StartProcess(path, {}, workingDirectory);
}

}  // namespace telvane
