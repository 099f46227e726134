// ProcessArguments: the running process's own arguments, program first, as narrow text. Empty
// when they cannot be read. On Linux they come from /proc/self/cmdline; the Windows layer splits
// the process's command line with SplitCommandLine.
#pragma once

#include <string>
#include <vector>

namespace telvane {

std::vector<std::string> GetProcessArguments();

}  // namespace telvane
