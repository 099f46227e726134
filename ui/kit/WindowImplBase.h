// WindowImplBase: the base of skinned windows. On creation it builds the window's controls from
// its layout file (GetSkinFile) in the skin archive, takes the layout's size when the creator left
// the size to it, and calls InitWindow. Notifications go through the message map (Notify); its
// base entry sends "click" to OnClick, which handles the standard window buttons "closebtn",
// "minbtn", "maxbtn" and "restorebtn". WM_CLOSE goes to OnClose and, unless that handles it,
// destroys the window; other messages go to HandleCustomMessage first. A layout that cannot be
// built shows an error box naming the file and ends the process with kLayoutFailedExitCode
// through EndProcess (platform/ProcessExit.h), like every other end of the process.
#pragma once

#include <string>

#include "ui/kit/CNotifyPump.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CWindowWnd.h"
#include "ui/kit/INotifyUI.h"

namespace telvane {

inline constexpr int kLayoutFailedExitCode = 1;

class WindowImplBase : public CWindowWnd, public CNotifyPump, public INotifyUI {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  CPaintManagerUI* GetPaintManager() override { return &m_pm; }
  void Notify(TNotifyUI& msg) override;
  virtual void OnClick(TNotifyUI& msg);
  virtual void InitWindow() {}

 protected:
  virtual std::string GetSkinFile() = 0;
  void OnFinalMessage(HWND hwnd) override;
  virtual LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  CPaintManagerUI m_pm;

 private:
  LRESULT OnCreate();
};

}  // namespace telvane
