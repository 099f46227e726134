/*
 * Takes a skinned window from creation to destruction. WM_CREATE builds the controls from the
 * layout file, attaches them to m_pm and ends with InitWindow; a click later arrives in Notify and
 * goes through the message map to OnClick. Other messages pass down a chain in HandleMessage until
 * one stage handles them.
 */
#include "ui/kit/WindowImplBase.h"

#include <cstdio>

#include "platform/ProcessExit.h"
#include "platform/ScrambledLiteral.h"
#include "ui/kit/CControlUI.h"
#include "ui/kit/CDialogBuilder.h"
#include "ui/kit/CMessageBoxUI.h"
#include "ui/kit/KitLoop.h"

namespace telvane {

WindowImplBase::WindowImplBase() {
  // The lambda calls the virtual OnClick when a click is dispatched, so an override in a derived
  // class is reached without its own map entry.
  AddNotifyHandler("click", [this](TNotifyUI& msg) { OnClick(msg); });
}

WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::Notify(TNotifyUI& msg) { LoopDispatch(msg); }

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  const std::string& name = msg.pSender->GetName();
  if (name == "closebtn") {
    Close(IDOK);
  } else if (name == "minbtn") {
    Minimize();
  } else if (name == "maxbtn" || name == "restorebtn") {
    const bool maximize = name == "maxbtn";
    Maximize(maximize);
    // The two buttons swap: after "maxbtn" only "restorebtn" is visible, and the reverse. A layout
    // may lack either one.
    if (CControlUI* max = m_pm.FindControl("maxbtn")) max->SetVisible(!maximize);
    if (CControlUI* restore = m_pm.FindControl("restorebtn")) restore->SetVisible(maximize);
  }
}

void WindowImplBase::OnFinalMessage(HWND /*hwnd*/) { m_pm.RemoveNotifier(this); }

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
  // Left false, this makes HandleMessage go on to destroy the window; an override sets it to true
  // to keep the window open.
  handled = false;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnCreate() {
  m_pm.Init(this);
  const std::string file = GetSkinFile();
  std::string error;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(file, &m_pm, error);
  if (root == nullptr) {
    // No exit handler will run to flush the output, so it is flushed by hand.
    std::fflush(stdout);
    const std::string text =
        TV_TEXT("The window layout \"").str() + file + TV_TEXT("\" cannot be built: ").str() + error;
    CMessageBoxUI::Show(nullptr, text, TV_TEXT("Setup").str(), MB_OK | MB_ICONERROR);
    // Other threads (a worker, downloads, uploads) may be at work: the process ends the one way
    // that runs no static destructor or exit handler under them.
    EndProcess(kLayoutFailedExitCode);
  }
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  const UIRect& rect = GetWindowRect();
  // One missing dimension is enough: a window created as 800 x 0 takes both width and height from
  // the layout.
  if (rect.width() <= 0 || rect.height() <= 0) {
    ResizeClient(m_pm.GetInitWidth(), m_pm.GetInitHeight());
  }
  // Comes last, so a derived class finds its controls attached and the size settled.
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  LRESULT result = 0;
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_CLOSE:
      result = OnClose(msg, wParam, lParam, handled);
      if (handled) return result;
      DestroyWindow();  // may delete this: nothing of it is touched afterwards
      return 0;
    default:
      break;
  }
  // The derived class gets the first chance, then the paint manager, then the default procedure.
  result = HandleCustomMessage(msg, wParam, lParam, handled);
  if (handled) return result;
  if (m_pm.MessageHandler(msg, wParam, lParam, result)) return result;
  return DefWindowProc(msg, wParam, lParam);
}

}  // namespace telvane
