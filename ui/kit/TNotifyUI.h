// TNotifyUI: one notification from a control to its window: the type ("click",
// "selectchanged", "tabselect"), the sending control and two parameters. The sender is valid for
// the duration of the call.
#pragma once

#include <cstdint>
#include <string>

#include "ui/kit/KitDefs.h"

namespace telvane {

class CControlUI;

struct TNotifyUI {
  std::string sType;
  CControlUI* pSender = nullptr;
  std::uint64_t dwTimestamp = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

}  // namespace telvane
