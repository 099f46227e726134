// A console of the process's own, with standard output and input reopened on it.
#include <windows.h>

#include <cstdio>

#include "platform/DebugConsole.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

bool AttachDebugConsole() {
  if (!AllocConsole()) return false;
  std::fflush(stdout);
  if (std::freopen(TV_TEXT("CONOUT$").c_str(), TV_TEXT("w").c_str(), stdout) == nullptr)
    return false;
  // The C library buffers a console stream whole unless told otherwise; log lines show at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::freopen(TV_TEXT("CONIN$").c_str(), TV_TEXT("r").c_str(), stdin);
  return true;
}

}  // namespace telvane
