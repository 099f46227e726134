// telvane-ui-demo: shows the default skin's windows with the window kit, for looking at a skin.
//   telvane-ui-demo [--skin skin.zip] [--dialog msg|neterr]
// The main window walks through its pages: accept the agreement, install (a pretend progress),
// finish; the start button shows both dialogs. Every notification is printed on standard output.
// It needs a display; quit with the close button.
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/CMsgWnd.h"
#include "ui/CNetErrWnd.h"
#include "ui/kit/CFolderChooserUI.h"
#include "ui/kit/COptionUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CProgressUI.h"
#include "ui/kit/CResourceManager.h"
#include "ui/kit/CTabLayoutUI.h"
#include "ui/kit/WindowImplBase.h"

namespace {

using namespace telvane;

// The timer's id, not its period; SetTimer, the tick check and KillTimer must all use the same
// one.
constexpr UINT kProgressTimer = 1000;

// A click on the install button starts a timer, each tick moves the progress bar, and the tick
// that reaches 100 shows the last page. The control pointers stay null when the skin lacks a
// control, so a partial skin can still be looked at.
class DemoWindow : public WindowImplBase {
 public:
  DemoWindow() {
    // Registered before InitWindow has looked up the controls; the check of install_ covers the
    // time until then.
    AddNotifyHandler("selectchanged", [this](TNotifyUI& msg) {
      if (msg.pSender == agree_ && install_ != nullptr) install_->SetEnabled(agree_->IsSelected());
    });
  }
  std::string GetWindowClassName() const override { return "TelvaneUiDemo"; }
  std::string GetSkinFile() override { return "mainwnd.xml"; }

  void InitWindow() override {
    tabs_ = m_pm.FindControl<CTabLayoutUI>("tabPages");
    agree_ = m_pm.FindControl<COptionUI>("agreeOption");
    install_ = m_pm.FindControl("installBtn");
    progress_ = m_pm.FindControl<CProgressUI>("progressBar");
    status_ = m_pm.FindControl("statusText");
  }

  void Notify(TNotifyUI& msg) override {
    // A notification may come without a sender; it is then printed with an empty name.
    const std::string name = msg.pSender != nullptr ? msg.pSender->GetName() : "";
    std::printf("%s %s\n", msg.sType.c_str(), name.c_str());
    std::fflush(stdout);
    if (msg.sType == "click") {
      if (name == "installBtn" && tabs_ != nullptr) {
        tabs_->SelectItem(1);
        // One step every 50 ms: from 0 to 100 takes about five seconds. The return keeps this
        // click from the base class, unlike the toggle and browse clicks, which go on to it.
        SetTimer(kProgressTimer, 50);
        return;
      }
      if (name == "customToggle") {
        if (CControlUI* panel = m_pm.FindControl("customPanel")) {
          panel->SetVisible(!panel->IsVisible());
        }
      } else if (name == "browseBtn") {
        CControlUI* edit = m_pm.FindControl("dirEdit");
        std::string path;
        if (CFolderChooserUI::Browse(GetHWND(), "从下面选择文件夹:",
                                     edit != nullptr ? edit->GetText() : std::string(), path)) {
          if (edit != nullptr) edit->SetText(path);
        }
      } else if (name == "startBtn") {
        // The second dialog opens once the first has returned its result.
        std::printf("message dialog: %d\n", ShowMessageDialog(GetHWND(), "", ""));
        std::printf("network-error dialog: %d\n", ShowNetErrDialog(GetHWND(), "", ""));
        std::fflush(stdout);
        return;
      }
    }
    WindowImplBase::Notify(msg);
  }

 protected:
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    // Without a progress bar in the skin the ticks do nothing, and the progress page stays.
    if (msg == WM_TIMER && wParam == kProgressTimer && progress_ != nullptr) {
      const int value = progress_->GetValue() + 1;
      progress_->SetValue(value);
      char text[32];
      // The value is a whole percentage, so 37 is shown as "37.00%".
      std::snprintf(text, sizeof(text), "%.2f%%", static_cast<double>(value));
      if (status_ != nullptr) status_->SetText(text);
      if (value >= 100) {
        // Stopped at 100, or later ticks would keep raising the value and selecting the last page
        // again.
        KillTimer(kProgressTimer);
        if (tabs_ != nullptr) tabs_->SelectItem(2);
      }
    }
    return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
  }
  // No member is touched after the base call, since the window object deletes itself along with
  // its window. The quit message is what ends MessageLoop in main.
  void OnFinalMessage(HWND hwnd) override {
    WindowImplBase::OnFinalMessage(hwnd);
    CPaintManagerUI::PostQuitMessage(0);
  }

 private:
  CTabLayoutUI* tabs_ = nullptr;
  COptionUI* agree_ = nullptr;
  CControlUI* install_ = nullptr;
  CProgressUI* progress_ = nullptr;
  CControlUI* status_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  std::string skin = TELVANE_DEFAULT_SKIN_ZIP;
  std::string dialog;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skin") == 0 && i + 1 < argc) {
      skin = argv[++i];
    } else if (std::strcmp(argv[i], "--dialog") == 0 && i + 1 < argc) {
      dialog = argv[++i];
    } else {
      // An unknown option and an option without its value both end here.
      std::fprintf(stderr, "usage: %s [--skin skin.zip] [--dialog msg|neterr]\n", argv[0]);
      return 2;
    }
  }
  CPaintManagerUI::SetInstance(nullptr);
  // Checked before any skin is loaded, so a run without a display ends with a clear message.
  if (CPaintManagerUI::IsHeadless()) {
    std::fprintf(stderr, "telvane-ui-demo needs a display (DISPLAY, and TELVANE_HEADLESS not 1)\n");
    return 1;
  }
  CPaintManagerUI::SetResourceType(UILIB_ZIP);
  // The zip must be set before LoadResource, which takes resources.xml from it.
  CPaintManagerUI::SetResourceZip(skin, true);
  if (!CResourceManager::GetInstance()->LoadResource("resources.xml")) {
    std::fprintf(stderr, "%s\n", CResourceManager::GetInstance()->GetLastError().c_str());
    return 1;
  }
  // With --dialog just that dialog is shown and its result printed; the main window is never
  // created, and the exit code is 0 whatever was chosen.
  if (dialog == "msg") {
    std::printf("result %d\n", ShowMessageDialog(nullptr, "", ""));
    return 0;
  }
  if (dialog == "neterr") {
    std::printf("result %d\n", ShowNetErrDialog(nullptr, "", ""));
    return 0;
  }
  auto* window = new DemoWindow();  // deletes itself with its window
  if (window->Create(nullptr, "Telvane 安装向导", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, 900,
                     600) == nullptr) {
    return 1;
  }
  window->CenterWindow();
  window->ShowWindow(true, true);
  return CPaintManagerUI::MessageLoop();
}
