// HelperStubs: stand-ins for the desktop's helper programs (xdg-mime, gio) in a folder put first
// on PATH for one test. Each appends its name and arguments ("name [a] [b]") as one line to a log.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/ScopedEnv.h"

namespace telvane::test {

class HelperStubs {
 public:
  HelperStubs(const std::filesystem::path& folder, ScopedEnv& env,
              const std::vector<std::string>& names)
      : log_(folder / "helpers.log") {
    std::filesystem::create_directories(folder / "bin");
    for (const std::string& name : names) {
      const std::filesystem::path stub = folder / "bin" / name;
      std::ofstream(stub) << "#!/bin/sh\n{ printf '%s' '" << name
                          << "'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> '"
                          << log_.string() << "'\necho noise; echo noise >&2\n";
      chmod(stub.c_str(), 0755);
    }
    const char* path = std::getenv("PATH");
    env.Set("PATH", (folder / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }

  std::vector<std::string> Runs() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path log_;
};

}  // namespace telvane::test
