// CTextUI: a piece of text (a label): its text, font, colour and placement; takes no input.
#pragma once

#include "ui/kit/CControlUI.h"

namespace telvane {

class CTextUI : public CControlUI {
 public:
  std::string GetClass() const override { return "Text"; }
};

}  // namespace telvane
