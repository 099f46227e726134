// WebAddress: open an address in the user's web browser (xdg-open on Linux). The address is
// passed as a single argument, never through a shell. Returns true when the opener was started;
// the opener's own outcome is not awaited.
#pragma once

namespace telvane {

bool OpenWebAddress(const char* address);

}  // namespace telvane
