// The process's own command line, split by the system's rules for program arguments
// (CommandLineToArgvW), in UTF-8.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/ProcessArguments.h"
#include "platform/WideText.h"

namespace telvane {

std::vector<std::string> GetProcessArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace telvane
