// telvane-installer-driver: the installer's real entry routine on the main thread, driven by a
// script from a second thread, for the installer's window tests. Each argument is one step; every
// step waits (up to a minute) for what it expects, then prints "step N ok [detail]", or prints
// "step N failed: why" and ends the process with exit code 90. When the script is done the driver
// thread ends; the process ends as the installer does (its exit code is the entry routine's).
// When the entry routine returns (the window was closed), the driver reads the main window object
// once more and prints "driver: window object kept for APPNAME".
// Arguments that start with '-' are the installer's own switches, not steps. Every page change of
// the main window is printed as "page N shown" the moment it happens (the finish page may show
// only briefly before the installer starts the client and ends).
//
// Steps:
//   page:N                     the main window shows page N
//   selected:NAME:0|1          the option NAME is (not) selected
//   enabled:NAME:0|1           the control NAME is (not) enabled
//   click:NAME                 clicks the control NAME of the main window
//   text:NAME                  prints the control's text
//   visible:0|1                the main window is (not) visible
//   downloading                the engine has downloaded something
//   dialog:CLASS               a window of that class is open
//   dialog-click:CLASS:NAME    clicks a control of that window
//   dialog-text:CLASS:NAME     prints the text of a control of that window
//   no-dialog:CLASS            no window of that class is open now
//   dialog-gone:CLASS          no window of that class is open (waits for it to close)
//   spawn:PATH[:ARG]           starts a program and prints its pid
//   wait-file:PATH             a file exists at PATH (the test's signal to go on)
//   running:NAME:0|1           a process with that executable name does (not) run
//   close                      closes the main window with its close button
//   painted                    the main window's view has drawn a frame (needs a display)
//   screen:NAME                prints the screen point at the centre of a main-window control
//   screen-end:NAME            the same, 8 pixels inside the control's right end
//   shown:NAME                 the control NAME is shown
//   text-is:NAME:TEXT          the control NAME holds exactly TEXT (which may contain ':')
//   set-text:NAME:TEXT         puts TEXT (which may contain ':') into the control NAME, as typing
//                              into it does
//   bar-above:N                the progress bar's value is above N
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/RunInstaller.h"
#include "platform/ModulePath.h"
#include "platform/ProcessExit.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProcessList.h"
#include "tests/app/support/EngineProgress.h"
#include "ui/CMainWnd.h"
#include "ui/kit/CControlUI.h"
#include "ui/kit/COptionUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CProgressUI.h"
#include "ui/kit/CTabLayoutUI.h"
#include "ui/kit/INotifyUI.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/KitView.h"
#include "ui/kit/TNotifyUI.h"
#include "ui/kit/WindowImplBase.h"

namespace {

using namespace telvane;

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cut = text.find(':', start);
    parts.push_back(text.substr(start, cut - start));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  return parts;
}

// UI thread: the window of this process with the class name, or null.
WindowImplBase* FindWindowOfClass(const std::string& className) {
  KitLoop& loop = KitLoop::Instance();
  for (HWND hwnd : loop.Windows()) {
    CWindowWnd* wnd = loop.FindWindow(hwnd);
    if (wnd != nullptr && wnd->GetWindowClassName() == className) {
      return dynamic_cast<WindowImplBase*>(wnd);
    }
  }
  return nullptr;
}

// Runs check on the UI thread until it returns true; false after a minute or when the loop ended.
bool WaitOnUI(const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    bool done = false;
    if (!CPaintManagerUI::InvokeOnUIThread([&] { done = check(); })) return false;
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool WaitFor(const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

CControlUI* MainControl(const std::string& name) {
  if (g_mainWnd == nullptr) return nullptr;
  return g_mainWnd->GetPaintManager()->FindControl(name);
}

// One step; detail receives what to print after "ok", or why it failed.
bool RunStep(const std::string& step, std::string& detail) {
  const std::vector<std::string> p = Split(step);
  const std::string& verb = p[0];
  if (verb == "page" && p.size() == 2) {
    const int page = std::stoi(p[1]);
    return WaitOnUI([&] {
      auto* tabs = dynamic_cast<CTabLayoutUI*>(MainControl("tabPages"));
      return tabs != nullptr && tabs->GetCurSel() == page;
    });
  }
  if ((verb == "selected" || verb == "enabled") && p.size() == 3) {
    const bool want = p[2] == "1";
    return WaitOnUI([&] {
      CControlUI* control = MainControl(p[1]);
      if (control == nullptr) return false;
      if (verb == "enabled") return control->IsEnabled() == want;
      auto* option = dynamic_cast<COptionUI*>(control);
      return option != nullptr && option->IsSelected() == want;
    });
  }
  if (verb == "click" && p.size() == 2) {
    bool posted = false;
    WaitOnUI([&] {
      posted = g_mainWnd != nullptr && g_mainWnd->GetPaintManager()->PostClick(p[1]);
      return true;
    });
    if (!posted) detail = "no such control";
    return posted;
  }
  if (verb == "text" && p.size() == 2) {
    return WaitOnUI([&] {
      CControlUI* control = MainControl(p[1]);
      if (control != nullptr) detail = control->GetText();
      return control != nullptr;
    });
  }
  if (verb == "visible" && p.size() == 2) {
    const bool want = p[1] == "1";
    return WaitOnUI([&] { return g_mainWnd != nullptr && g_mainWnd->IsWindowVisible() == want; });
  }
  if (verb == "downloading") {
    return WaitFor([] { return test::EngineDoneUnits() > 0; });
  }
  if ((verb == "dialog" && p.size() == 2) || (verb == "dialog-click" && p.size() == 3) ||
      (verb == "dialog-text" && p.size() == 3)) {
    return WaitOnUI([&] {
      WindowImplBase* dialog = FindWindowOfClass(p[1]);
      if (dialog == nullptr) return false;
      if (verb == "dialog") return true;
      CControlUI* control = dialog->GetPaintManager()->FindControl(p[2]);
      if (control == nullptr) return false;
      if (verb == "dialog-text") {
        detail = control->GetText();
        return true;
      }
      return dialog->GetPaintManager()->PostClick(control);
    });
  }
  if (verb == "no-dialog" && p.size() == 2) {
    bool none = false;
    WaitOnUI([&] {
      none = FindWindowOfClass(p[1]) == nullptr;
      return true;
    });
    return none;
  }
  if (verb == "dialog-gone" && p.size() == 2) {
    return WaitOnUI([&] { return FindWindowOfClass(p[1]) == nullptr; });
  }
  if (verb == "wait-file" && p.size() == 2) {
    return WaitFor([&] {
      std::error_code ec;
      return std::filesystem::exists(p[1], ec);
    });
  }
  if (verb == "spawn" && (p.size() == 2 || p.size() == 3)) {
    std::vector<std::string> arguments;
    if (p.size() == 3) arguments.push_back(p[2]);
    int pid = -1;
    if (!StartProcess(p[1], arguments, nullptr, &pid)) return false;
    detail = std::to_string(pid);
    return true;
  }
  if (verb == "running" && p.size() == 3) {
    const bool want = p[2] == "1";
    return WaitFor([&] { return FindProcessesByName(p[1]).empty() != want; });
  }
  if (verb == "painted") {
    return WaitOnUI([] {
      return g_mainWnd != nullptr && g_mainWnd->GetView() != nullptr &&
             g_mainWnd->GetView()->PaintCount() > 0;
    });
  }
  if ((verb == "screen" || verb == "screen-end") && p.size() == 2) {
    return WaitOnUI([&] {
      CControlUI* control = MainControl(p[1]);
      if (control == nullptr || !control->IsShown()) return false;
      const UIRect& r = control->GetPos();
      const UIRect& w = g_mainWnd->GetWindowRect();
      const int x = w.left + (verb == "screen" ? (r.left + r.right) / 2 : r.right - 8);
      detail = std::to_string(x) + " " + std::to_string(w.top + (r.top + r.bottom) / 2);
      return true;
    });
  }
  if (verb == "shown" && p.size() == 2) {
    return WaitOnUI([&] {
      CControlUI* control = MainControl(p[1]);
      return control != nullptr && control->IsShown();
    });
  }
  if (verb == "text-is" && p.size() >= 3) {
    const std::string want = step.substr(verb.size() + p[1].size() + 2);
    return WaitOnUI([&] {
      CControlUI* control = MainControl(p[1]);
      if (control != nullptr) detail = control->GetText();
      return control != nullptr && control->GetText() == want;
    });
  }
  if (verb == "set-text" && p.size() >= 3) {
    const std::string text = step.substr(verb.size() + p[1].size() + 2);
    return WaitOnUI([&] {
      CControlUI* control = MainControl(p[1]);
      if (control != nullptr) control->SetText(text);
      return control != nullptr;
    });
  }
  if (verb == "bar-above" && p.size() == 2) {
    const int floor = std::stoi(p[1]);
    return WaitOnUI([&] {
      auto* bar = dynamic_cast<CProgressUI*>(MainControl("progressBar"));
      return bar != nullptr && bar->GetValue() > floor;
    });
  }
  if (verb == "close") {
    bool posted = false;
    WaitOnUI([&] {
      posted = g_mainWnd != nullptr && g_mainWnd->GetPaintManager()->PostClick("closebtn");
      return true;
    });
    return posted;
  }
  detail = "unknown step";
  return false;
}

// Prints the main window's page changes as they happen, on the UI thread.
class PageWatcher : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override {
    if (msg.sType != "tabselect") return;
    std::printf("page %d shown\n", static_cast<int>(msg.wParam));
    std::fflush(stdout);
  }
};

void RunScript(std::vector<std::string> steps) {
  try {
    // The window exists once the main window's object is registered with the loop.
    WaitFor([] {
      bool created = false;
      CPaintManagerUI::InvokeOnUIThread(
          [&] { created = g_mainWnd != nullptr && g_mainWnd->GetHWND() != nullptr; });
      return created;
    });
    CPaintManagerUI::InvokeOnUIThread([] {
      if (g_mainWnd != nullptr) g_mainWnd->GetPaintManager()->AddNotifier(new PageWatcher());
    });
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::string detail;
      const bool ok = RunStep(steps[i], detail);
      std::printf("step %zu %s%s%s\n", i + 1, ok ? "ok" : "failed: ", ok ? "" : steps[i].c_str(),
                  detail.empty() ? "" : (" " + detail).c_str());
      std::fflush(stdout);
      if (!ok) EndProcess(90);
    }
  } catch (...) {
    std::printf("driver failed\n");
    EndProcess(91);
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcessSignals();
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') steps.emplace_back(argv[i]);
  }
  std::thread(RunScript, std::move(steps)).detach();
  const int code = RunInstaller(const_cast<void*>(GetOwnModule()));
  // The loop has ended with the window; the main window object must still be there for the
  // installation worker, which keeps reaching it through g_mainWnd.
  if (g_mainWnd != nullptr) {
    std::printf("driver: window object kept for %s\n", g_mainWnd->AppName().c_str());
  }
  EndProcess(code);
}
