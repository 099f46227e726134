// CEditUI: a one-line text field. The user's typing (through the view) and SetText both change
// its text; a text longer than the maximum length is cut at a character boundary. Typing sends
// "textchanged".
#pragma once

#include "ui/kit/CControlUI.h"

namespace telvane {

class CEditUI : public CControlUI {
 public:
  std::string GetClass() const override { return "Edit"; }
  bool IsInteractive() const override { return true; }

  void SetText(const std::string& text) override;
  int GetMaxChar() const { return maxChar_; }
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);

  bool SetAttribute(const std::string& name, const std::string& value,
                    std::string& error) override;

 private:
  int maxChar_ = 255;
  bool readOnly_ = false;
};

}  // namespace telvane
