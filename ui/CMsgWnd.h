// CMsgWnd: the two-button message dialog. Its OK button closes it with 1, its cancel button with
// 0; the kit's standard window buttons do nothing in it. ShowMessageDialog shows one modally over
// a parent window and returns 1 for OK, 0 for cancel or any other way of closing.
#pragma once

#include <string>

#include "ui/CSkinDialog.h"
#include "ui/kit/CButtonUI.h"

namespace telvane {

class CMsgWnd : public CSkinDialog {
 public:
  CMsgWnd() = default;
  ~CMsgWnd() override = default;

  std::string GetWindowClassName() const override;
  void InitWindow() override;
  void OnClick(TNotifyUI& msg) override;

 protected:
  std::string GetSkinFile() override;

 private:
  CButtonUI* m_cancelButton = nullptr;
  CButtonUI* m_okButton = nullptr;
};

int ShowMessageDialog(HWND parent, const std::string& firstText, const std::string& secondText);

}  // namespace telvane
