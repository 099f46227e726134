#include "LaunchOptions.h"
#include <fstream>
#include <strings.h>
namespace telvane {
LaunchOptions& LaunchOptions::Instance() {
  static LaunchOptions* o = new LaunchOptions();
  return *o;
}
void LaunchOptions::Parse() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  ParseArguments(args);
}
void LaunchOptions::ParseArguments(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const char* a = args[i].c_str();
    if (strcasecmp(a, "-autostart") == 0) autoStart_ = true;
    else if (strcasecmp(a, "-slient") == 0) silent_ = true;
    else if (strcasecmp(a, "-slientrun") == 0) silent_ = autoStart_ = true;
    else if (strcasecmp(a, "-noshortcut") == 0) noShortcut_ = true;
  }
}
}  // namespace telvane
