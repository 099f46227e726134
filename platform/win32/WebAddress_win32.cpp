// The shell's "open" verb on the address, shown maximised. Only http and https addresses reach the
// shell: given a path or another scheme it would start a program instead of the browser.
#include <windows.h>

#include <shellapi.h>

#include "platform/ScrambledLiteral.h"
#include "platform/WebAddress.h"

namespace telvane {

bool OpenWebAddress(const char* address) {
  if (!IsWebAddress(address)) return false;
  const HINSTANCE result =
      ShellExecuteA(nullptr, TV_TEXT("open").c_str(), address, nullptr, nullptr, SW_SHOWMAXIMIZED);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace telvane
