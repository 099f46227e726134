// CVerticalLayoutUI: a container that stacks its children top to bottom.
#pragma once

#include "ui/kit/CContainerUI.h"

namespace telvane {

class CVerticalLayoutUI : public CContainerUI {
 public:
  CVerticalLayoutUI() : CContainerUI(Layout::kVertical) {}
  std::string GetClass() const override { return "VerticalLayout"; }
};

}  // namespace telvane
