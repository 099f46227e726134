/*
 * Turns a two-way question into a number: InitWindow looks up both buttons by their layout names,
 * OnClick maps the pressed one to a Close value, and ShowMessageDialog returns that value through
 * RunModal.
 */
#include "ui/CMsgWnd.h"

#include "platform/ScrambledLiteral.h"
#include "ui/kit/CControlUI.h"

namespace telvane {

namespace {
constexpr ScrambledLiteral kClassName("TelvaneMsgWnd");
constexpr ScrambledLiteral kSkinFile("msgwnd.xml");
constexpr ScrambledLiteral kTitle("Telvane 提示");
constexpr ScrambledLiteral kOkButton("okBtn");
constexpr ScrambledLiteral kCancelButton("cancelBtn");
}  // namespace

std::string CMsgWnd::GetWindowClassName() const { return kClassName.str(); }

std::string CMsgWnd::GetSkinFile() { return kSkinFile.str(); }

void CMsgWnd::InitWindow() {
  m_cancelButton = m_pm.FindControl<CButtonUI>(kCancelButton.str());
  m_okButton = m_pm.FindControl<CButtonUI>(kOkButton.str());
}

void CMsgWnd::OnClick(TNotifyUI& msg) {
  // Without this test a null sender would equal a button pointer that is itself null, and the
  // dialog would close.
  if (msg.pSender == nullptr) return;
  if (msg.pSender == m_cancelButton) {
    Close(0);
  } else if (msg.pSender == m_okButton) {
    Close(1);
  }
}

int ShowMessageDialog(HWND parent, const std::string& firstText, const std::string& secondText) {
  return CSkinDialog::RunModal(new CMsgWnd(), parent, kTitle.str(), firstText, secondText);
}

}  // namespace telvane
