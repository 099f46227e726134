// The arguments as the kernel keeps them: /proc/self/cmdline, each argument ended by a zero byte.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ProcessArguments.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

std::vector<std::string> GetProcessArguments() {
  std::vector<std::string> args;
  std::ifstream in(TV_TEXT("/proc/self/cmdline").c_str(), std::ios::binary);
  if (!in) return args;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();  // a last argument without its zero
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace telvane
