// ControlLook: what a control's state (selected, hot, pushed, disabled) makes of its skin colours,
// the same for every view: the background colour to fill (alpha 0: none), the text colour and the
// area its text goes in (the control's rectangle less its text padding).
#pragma once

#include "ui/kit/KitDefs.h"

namespace telvane {

class CControlUI;

class ControlLook {
 public:
  static UIColor Background(CControlUI* control);
  static UIColor Text(CControlUI* control);
  static UIRect TextArea(CControlUI* control);
};

}  // namespace telvane
