#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/ScrambledLiteral.h"
#include "platform/WebAddress.h"
#include "platform/posix/HelperProgram_posix.h"

extern char** environ;

namespace telvane {

bool OpenWebAddress(const char* address) {
  if (!IsWebAddress(address)) return false;
  static constexpr ScrambledLiteral kOpener("xdg-open");
  auto opener = kOpener.Reveal();
  std::string addressArg(address);
  char* argv[] = {const_cast<char*>(opener.c_str()), addressArg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  pid_t child = -1;
  posix_spawnattr_t attributes;
  bool ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
            SetDefaultSignals(&attributes);
  if (ok) {
    ok = posix_spawnp(&child, opener.c_str(), &actions, &attributes, argv, environ) == 0;
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return false;
  // The opener hands the address to the browser and ends; collect it so no zombie stays behind.
  try {
    std::thread([child] {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the finished opener stays a zombie until this process ends: harmless.
  }
  return true;
}

}  // namespace telvane
