// CHorizontalLayoutUI: a container that places its children left to right.
#pragma once

#include "ui/kit/CContainerUI.h"

namespace telvane {

class CHorizontalLayoutUI : public CContainerUI {
 public:
  CHorizontalLayoutUI() : CContainerUI(Layout::kHorizontal) {}
  std::string GetClass() const override { return "HorizontalLayout"; }
};

}  // namespace telvane
