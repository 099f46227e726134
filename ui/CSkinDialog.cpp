#include "ui/CSkinDialog.h"

#include <memory>

#include "platform/ScrambledLiteral.h"
#include "ui/kit/CControlUI.h"
#include "ui/kit/KitLoop.h"

namespace telvane {

namespace {
constexpr ScrambledLiteral kFirstTextName("firstText");
constexpr ScrambledLiteral kSecondTextName("secondText");
}  // namespace

void CSkinDialog::SetFirstText(const std::string& text) {
  SetNamedText(kFirstTextName.str(), text);
}

void CSkinDialog::SetSecondText(const std::string& text) {
  SetNamedText(kSecondTextName.str(), text);
}

void CSkinDialog::SetNamedText(const std::string& name, const std::string& text) {
  if (text.empty()) return;
  if (CControlUI* control = m_pm.FindControl(name)) control->SetText(text);
}

void CSkinDialog::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

int CSkinDialog::RunModal(CSkinDialog* dialog, HWND parent, const std::string& title,
                          const std::string& first, const std::string& second) {
  KitLoop& loop = KitLoop::Instance();
  loop.BindToCurrentThread();
  if (!loop.IsUIThread()) {
    // The dialog's window must live on the UI thread; its owner belongs to it as well.
    std::unique_ptr<CSkinDialog> owned(dialog);
    int result = 0;
    loop.Invoke([&] { result = RunModal(owned.release(), parent, title, first, second); });
    return result;
  }
  if (dialog->Create(parent, title, WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT) == nullptr) {
    return 0;  // the failed window has already been destroyed and its object deleted
  }
  dialog->CenterWindow();
  dialog->SetFirstText(first);
  dialog->SetSecondText(second);
  return static_cast<int>(dialog->ShowModal());  // the dialog is gone afterwards
}

}  // namespace telvane
