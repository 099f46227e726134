// CPaintManagerUI: the controls of one window - the built layout, lookup by name, notifications to
// the window, fonts, and the layout pass - plus the kit's process-wide settings (UI thread, resource
// source, message loop, UI-thread work). Input from the view (or a test) arrives as WM_KIT_INPUT
// messages and reaches only shown, enabled controls of an enabled window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/CControlUI.h"
#include "ui/kit/INotifyUI.h"
#include "ui/kit/KitDefs.h"
#include "ui/kit/UIFont.h"

namespace telvane {

class CWindowWnd;
class KitView;

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Process-wide settings. SetInstance makes the calling thread the UI thread; the views keep no
  // module handle.
  static void SetInstance(void* instance);
  static void SetResourceType(UILIB_RESTYPE type);
  static void SetResourcePath(const std::string& folder);
  static void SetResourceZip(const std::string& path, bool cache = false,
                             const char* password = nullptr);
  // Runs the UI thread's message loop until the quit message; returns its code.
  static int MessageLoop();
  static void PostQuitMessage(int code);
  // Runs fn on the UI thread and waits for it (at once when called there). False when no UI
  // thread exists.
  static bool InvokeOnUIThread(const std::function<void()>& fn);
  // Queues fn for the UI thread without waiting.
  static void PostToUIThread(std::function<void()> fn);
  // True when windows run without a view (no display, or TELVANE_HEADLESS=1).
  static bool IsHeadless();

  void Init(CWindowWnd* window);
  // Takes ownership of the built layout.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return root_.get(); }
  CControlUI* FindControl(const std::string& name) const;
  template <class T>
  T* FindControl(const std::string& name) const {
    return dynamic_cast<T*>(FindControl(name));
  }
  CControlUI* FindControlById(std::uint64_t id) const;
  void ForEachControl(const std::function<void(CControlUI*)>& fn) const;
  // The shown, interactive control at a window point (the deepest one), or null.
  CControlUI* FindInteractiveAt(int x, int y) const;

  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  void SendNotify(CControlUI* sender, const std::string& type, WPARAM wParam = 0,
                  LPARAM lParam = 0);
  // Expires when this manager is destroyed (a handler may close the window).
  std::weak_ptr<int> AliveToken() const { return alive_; }

  // Input: a click on a control, queued like the view's clicks. False if it is not in this window.
  bool PostClick(CControlUI* control);
  bool PostClick(const std::string& name);
  // The kit's own messages (input); returns true when it took the message.
  bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Window attributes from the layout.
  int GetInitWidth() const { return initWidth_; }
  int GetInitHeight() const { return initHeight_; }
  void SetInitSize(int width, int height);
  int GetCaptionHeight() const { return captionHeight_; }
  void SetCaptionHeight(int height) { captionHeight_ = height; }
  void AddFont(int id, const UIFont& font, bool isDefault);
  UIFont GetFont(int id) const;

  // Layout and drawing.
  void SetClientSize(int width, int height);
  void NeedUpdate();
  void EnsureLayout();
  void Invalidate();
  void SetView(KitView* view) { view_ = view; }
  KitView* GetView() const { return view_; }

 private:
  CWindowWnd* window_ = nullptr;
  std::unique_ptr<CControlUI> root_;
  std::vector<INotifyUI*> notifiers_;
  std::shared_ptr<int> alive_;
  std::map<int, UIFont> fonts_;
  std::unique_ptr<UIFont> defaultFont_;
  int initWidth_ = 0;
  int initHeight_ = 0;
  int captionHeight_ = 0;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool layoutDirty_ = true;
  bool inLayout_ = false;
  KitView* view_ = nullptr;
};

}  // namespace telvane
