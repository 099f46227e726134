// CNetErrWnd: the network-error dialog with one button, which closes it with 1; the kit's
// standard window buttons do nothing in it. ShowNetErrDialog shows one modally over a parent
// window and returns 1 for its button, 0 for any other way of closing. It may be called from any
// thread: the dialog itself runs on the UI thread.
#pragma once

#include <string>

#include "ui/CSkinDialog.h"
#include "ui/kit/CButtonUI.h"

namespace telvane {

class CNetErrWnd : public CSkinDialog {
 public:
  CNetErrWnd() = default;
  ~CNetErrWnd() override = default;

  std::string GetWindowClassName() const override;
  void InitWindow() override;
  void OnClick(TNotifyUI& msg) override;

 protected:
  std::string GetSkinFile() override;

 private:
  CButtonUI* m_okButton = nullptr;
};

int ShowNetErrDialog(HWND parent, const std::string& firstText, const std::string& secondText);

}  // namespace telvane
