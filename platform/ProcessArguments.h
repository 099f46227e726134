// ProcessArguments: the running process's own arguments, program first, as narrow text. Empty
// when they cannot be read. On Linux they come from /proc/self/cmdline; on Windows the process's
// wide command line is split by CommandLineToArgvW and each argument converted to UTF-8.
#pragma once

#include <string>
#include <vector>

namespace telvane {

std::vector<std::string> GetProcessArguments();

}  // namespace telvane
