// A process whose own arguments are parsed into the launch options: prints the number of
// arguments it sees and the three flags, e.g. "args 3 auto_start 1 silent 1 no_shortcut 0".
#include <cstdio>

#include "platform/ProcessArguments.h"
#include "ui/LaunchOptions.h"

int main() {
  telvane::LaunchOptions& options = telvane::LaunchOptions::Instance();
  options.Parse();
  std::printf("args %zu auto_start %d silent %d no_shortcut %d\n",
              telvane::GetProcessArguments().size(), options.IsAutoStart() ? 1 : 0,
              options.IsSilent() ? 1 : 0, options.IsNoShortcut() ? 1 : 0);
  return 0;
}
