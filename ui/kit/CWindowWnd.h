// CWindowWnd: a top-level window of the kit. It holds the window's state (class name, title,
// styles, owner, position, visibility, enabled state), receives messages through HandleMessage on
// the UI thread, and is drawn by a view when a display is present. Destroying the window sends
// WM_DESTROY, destroys windows it owns, drops its timers and queued messages, and finally calls
// OnFinalMessage, after which the object may delete itself. A window with a class name can be
// found from other processes (TopLevelWindow) and receive WM_COPYDATA from them.
//
// The handle may be read from any thread: PostMessage, SendMessage, Close and the timer calls
// work from other threads too. The loop checks the handle against its window registry under its
// lock, so a call that races the window's destruction is refused (false / 0) rather than
// reaching a window that is gone. The object itself must outlive such callers.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/WindowChannel.h"
#include "ui/kit/KitDefs.h"

namespace telvane {

class KitView;
class CPaintManagerUI;

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return hwnd_.load(); }
  operator HWND() const { return hwnd_.load(); }

  // Creates the window on the calling thread, which must be the UI thread (the first caller
  // becomes it). WM_CREATE is handled before this returns; a WS_VISIBLE window is then shown.
  // CW_USEDEFAULT for the size takes the size the window chose while handling WM_CREATE.
  HWND Create(HWND parent, const std::string& title, DWORD style, DWORD exStyle,
              int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
              int cy = CW_USEDEFAULT, void* menu = nullptr);
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Shows the window modally over its owner: the owner is disabled, messages are handled until
  // this window is destroyed, then the owner is enabled and focused again. Returns the wParam of
  // the WM_CLOSE that destroyed the window (Close's argument), 0 if it went any other way.
  // The object may be gone when this returns; nothing of it is touched after the window is.
  UINT ShowModal();
  // Asks the window to close: posts WM_CLOSE with the result.
  void Close(UINT result = IDOK);
  void DestroyWindow();
  // Centres over the owner when there is one, else over the screen.
  void CenterWindow();
  void MoveWindow(int x, int y, int cx, int cy);
  void ResizeClient(int cx, int cy);
  void EnableWindow(bool enable);
  void SetWindowText(const std::string& title);
  void BringToFront();
  void Minimize();
  void Maximize(bool maximize);

  // Any thread. False / 0 when the window is gone.
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool SetTimer(UINT id, UINT periodMs);
  bool KillTimer(UINT id);

  const std::string& GetWindowText() const { return title_; }
  HWND GetOwner() const { return owner_; }
  DWORD GetExStyle() const { return exStyle_; }
  const UIRect& GetWindowRect() const { return rect_; }
  bool IsWindowVisible() const { return visible_; }
  bool IsWindowEnabled() const { return enabled_; }
  KitView* GetView() const { return view_.get(); }
  // The controls of the window, if it has any (skinned windows do).
  virtual CPaintManagerUI* GetPaintManager() { return nullptr; }
  virtual std::string GetWindowClassName() const = 0;

  // The loop's entry for one message (UI thread).
  LRESULT DispatchFromLoop(UINT msg, WPARAM wParam, LPARAM lParam);
  // Delivers a request of another process (any thread): a foreground request as
  // WM_KIT_FOREGROUND, copy data as WM_COPYDATA. 0 when the window is gone.
  static std::int64_t DeliverRequest(HWND hwnd, const WindowChannel::Request& request);
  // Screen size used for centring (the display's, or 1920 x 1080 without one).
  static UIRect ScreenRect();

 protected:
  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // What a message does when the window's own handler leaves it: WM_CLOSE destroys the window,
  // WM_KIT_FOREGROUND brings it to the front.
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hwnd);

 private:
  void OpenChannel();

  // Written on the UI thread only (Create, DestroyWindow); read from any thread.
  std::atomic<HWND> hwnd_{nullptr};
  HWND owner_ = nullptr;
  std::string title_;
  DWORD exStyle_ = 0;
  UIRect rect_;
  bool visible_ = false;
  bool enabled_ = true;
  bool destroying_ = false;
  bool modal_ = false;
  std::unique_ptr<KitView> view_;
  std::unique_ptr<WindowChannel> channel_;
};

}  // namespace telvane
