// telvane-setup: the installer program. Its own file name may carry the application name and
// further values (see README); switches: -autostart, -slient, -slientrun, -noshortcut.
#include "app/RunInstaller.h"
#include "platform/ModulePath.h"
#include "platform/ProcessExit.h"

int main() {
  telvane::PrepareProcessSignals();
  const int code = telvane::RunInstaller(const_cast<void*>(telvane::GetOwnModule()));
  // Download and analytics threads may still run: end without static destructors.
  telvane::EndProcess(code);
}
