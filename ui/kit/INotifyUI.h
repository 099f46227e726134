// INotifyUI: receives the notifications of a window's controls.
#pragma once

#include "ui/kit/TNotifyUI.h"

namespace telvane {

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

}  // namespace telvane
