// TestWindow: a skinned window for kit tests. It records every notification ("type:sender"),
// every timer id, copy-data message and WM_USER message, and can be told to throw from a handler.
// The test owns the object; OnFinalMessage only marks it finished.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/kit/CControlUI.h"
#include "ui/kit/WindowImplBase.h"

namespace telvane::test {

// The recording fields are public so a test can read them directly. The three copy-data vectors
// grow together: one index describes the same message in each.
class TestWindow : public WindowImplBase {
 public:
  TestWindow(std::string className, std::string skinFile)
      : className_(std::move(className)), skinFile_(std::move(skinFile)) {}
  // Closing a still open window here, while the object is still a TestWindow, lets virtual calls
  // made meanwhile reach these overrides.
  ~TestWindow() override {
    if (GetHWND() != nullptr) DestroyWindow();
  }

  std::string GetWindowClassName() const override { return className_; }
  void Notify(TNotifyUI& msg) override {
    // A notification without a sender is kept with an empty name, such as "click:".
    events.push_back(msg.sType + ":" + (msg.pSender != nullptr ? msg.pSender->GetName() : ""));
    WindowImplBase::Notify(msg);
  }
  void InitWindow() override { initialised = true; }

  std::vector<std::string> events;
  std::vector<WPARAM> timers;
  std::vector<std::string> copyData;
  std::vector<WPARAM> copyDataWParam;
  std::vector<ULONG_PTR> copyDataId;
  int userMessages = 0;  // WM_USER messages handled
  // Set when a WM_USER message arrives after OnFinalMessage has run.
  bool userAfterFinish = false;
  bool initialised = false;
  bool finished = false;
  bool throwOnTimer = false;
  bool refuseClose = false;

 protected:
  std::string GetSkinFile() override { return skinFile_; }
  void OnFinalMessage(HWND hwnd) override {
    WindowImplBase::OnFinalMessage(hwnd);
    finished = true;
  }
  LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    // Marking the message handled and skipping the base class leaves the window open.
    if (refuseClose) {
      handled = true;
      return 0;
    }
    return WindowImplBase::OnClose(msg, wParam, lParam, handled);
  }
  LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    if (msg == WM_USER) {
      ++userMessages;
      if (finished) userAfterFinish = true;
    }
    if (msg == WM_TIMER) {
      timers.push_back(wParam);
      // The timer id is already recorded at this point. The flag is cleared before the throw, so
      // only one timer message fails and later ones run normally.
      if (throwOnTimer) {
        throwOnTimer = false;
        throw std::runtime_error("handler failure");
      }
    }
    if (msg == WM_COPYDATA) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      // Built from pointer and length, so zero bytes in the payload are kept.
      copyData.emplace_back(static_cast<const char*>(cds->lpData), cds->cbData);
      copyDataWParam.push_back(wParam);
      copyDataId.push_back(cds->dwData);
      handled = true;
      // The answer depends on the payload size, so a caller can check that both directions worked:
      // "hi" gives 42.
      return 40 + static_cast<LRESULT>(cds->cbData);
    }
    return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
  }

 private:
  std::string className_;
  std::string skinFile_;
};

}  // namespace telvane::test
