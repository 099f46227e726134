/*
 * Shows a one-button notice: InitWindow looks up the button, OnClick closes the window when that
 * button is the sender, and ShowNetErrDialog hands the result back through RunModal.
 */
#include "ui/CNetErrWnd.h"

#include "platform/ScrambledLiteral.h"
#include "ui/kit/CControlUI.h"

namespace telvane {

namespace {
constexpr ScrambledLiteral kClassName("TelvaneNetErrWnd");
constexpr ScrambledLiteral kSkinFile("neterrwnd.xml");
constexpr ScrambledLiteral kTitle("Telvane 网络错误");
constexpr ScrambledLiteral kOkButton("okBtn");
}  // namespace

std::string CNetErrWnd::GetWindowClassName() const { return kClassName.str(); }

std::string CNetErrWnd::GetSkinFile() { return kSkinFile.str(); }

void CNetErrWnd::InitWindow() { m_okButton = m_pm.FindControl<CButtonUI>(kOkButton.str()); }

void CNetErrWnd::OnClick(TNotifyUI& msg) {
  if (msg.pSender != nullptr && msg.pSender == m_okButton) Close(1);
}

int ShowNetErrDialog(HWND parent, const std::string& firstText, const std::string& secondText) {
  // No delete belongs here, because the dialog deletes itself in OnFinalMessage.
  return CSkinDialog::RunModal(new CNetErrWnd(), parent, kTitle.str(), firstText, secondText);
}

}  // namespace telvane
