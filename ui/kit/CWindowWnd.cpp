/*
 * Runs a window's life from creation through message handling to destruction. Create registers the
 * object with the loop and gets its handle; the loop's messages enter through DispatchFromLoop and
 * go to HandleMessage, with DefWindowProc as the fallback. DestroyWindow undoes this and ends in
 * OnFinalMessage, where the object may be deleted, so code that can destroy the window keeps a
 * local copy of the handle. Without a view the state is still kept and the view calls are skipped.
 */
#include "ui/kit/CWindowWnd.h"

#include <algorithm>

#include "platform/WindowChannel.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/KitDisplay.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/KitView.h"

namespace telvane {

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
  // A window object deleted while its window is alive (not through OnFinalMessage) must not leave
  // a dangling registration behind.
  if (const HWND self = hwnd_.load(); self != nullptr) {
    KitLoop::Instance().RemoveWindow(self);
    channel_.reset();
  }
}

HWND CWindowWnd::Create(HWND parent, const std::string& title, DWORD style, DWORD exStyle, int x,
                        int y, int cx, int cy, void* /*menu*/) {
  KitLoop& loop = KitLoop::Instance();
  loop.BindToCurrentThread();
  if (hwnd_ != nullptr || !loop.IsUIThread()) return nullptr;
  owner_ = loop.IsWindow(parent) ? parent : nullptr;
  title_ = title;
  exStyle_ = exStyle;
  rect_.left = x == CW_USEDEFAULT ? 0 : x;
  rect_.top = y == CW_USEDEFAULT ? 0 : y;
  rect_.right = rect_.left + (cx == CW_USEDEFAULT ? 0 : cx);
  rect_.bottom = rect_.top + (cy == CW_USEDEFAULT ? 0 : cy);
  // The handle is registered and stored before WM_CREATE, so the handler can already use it.
  const HWND self = loop.AddWindow(this);
  hwnd_ = self;

  // The handler may have destroyed the window and deleted this object, so the registry is asked
  // through the local handle before any member is used.
  if (HandleMessage(WM_CREATE, 0, 0) < 0 || !loop.IsWindow(self)) {
    if (loop.IsWindow(self)) DestroyWindow();
    return nullptr;
  }
  // An explicit size overrides whatever the handler set; if either dimension is CW_USEDEFAULT, the
  // handler's size stands.
  if (cx != CW_USEDEFAULT && cy != CW_USEDEFAULT) {
    rect_.right = rect_.left + cx;
    rect_.bottom = rect_.top + cy;
  }
  // If either dimension is still not positive, both are raised to at least 400 x 300: 500 x 0
  // becomes 500 x 300, and 200 x 0 becomes 400 x 300.
  if (rect_.width() <= 0 || rect_.height() <= 0) {
    rect_.right = rect_.left + std::max(rect_.width(), 400);
    rect_.bottom = rect_.top + std::max(rect_.height(), 300);
  }
  if (CPaintManagerUI* pm = GetPaintManager()) pm->SetClientSize(rect_.width(), rect_.height());

  view_ = KitDisplay::CreateView(this);
  if (CPaintManagerUI* pm = GetPaintManager()) pm->SetView(view_.get());
  OpenChannel();
  if ((style & WS_VISIBLE) != 0) ShowWindow(true, true);
  return self;
}

void CWindowWnd::OpenChannel() {
  const std::string className = GetWindowClassName();
  // A view whose system window carries the class name is found and reached by itself.
  if (className.empty() || (view_ != nullptr && view_->ServesWindowClass())) return;
  const HWND self = hwnd_.load();
  // Captures the handle, not the object, so a request that comes after the window is gone is
  // refused by the loop.
  channel_ = WindowChannel::Open(className, [self](const WindowChannel::Request& request) {
    return DeliverRequest(self, request);
  });
}

std::int64_t CWindowWnd::DeliverRequest(HWND hwnd, const WindowChannel::Request& request) {
  KitLoop& loop = KitLoop::Instance();
  if (request.kind == WindowChannel::Kind::kForeground) {
    return static_cast<std::int64_t>(loop.Send(hwnd, WM_KIT_FOREGROUND, 0, 0));
  }
  // Lives on this stack and points into the request's bytes, which is enough because Send returns
  // the handler's result and so waits for it.
  COPYDATASTRUCT data{static_cast<ULONG_PTR>(request.dataId),
                      static_cast<DWORD>(request.data.size()), request.data.data()};
  return static_cast<std::int64_t>(loop.Send(hwnd, WM_COPYDATA,
                                             static_cast<WPARAM>(request.wParam),
                                             reinterpret_cast<LPARAM>(&data)));
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (hwnd_ == nullptr) return;
  visible_ = show;
  if (view_) view_->Show(show, takeFocus);
}

UINT CWindowWnd::ShowModal() {
  KitLoop& loop = KitLoop::Instance();
  const HWND self = hwnd_.load();
  if (self == nullptr || !loop.IsUIThread()) return 0;
  const HWND owner = owner_;
  // Must be set before messages run, since DispatchFromLoop records the close result just for
  // modal windows.
  modal_ = true;
  if (CWindowWnd* ownerWnd = loop.FindWindow(owner)) ownerWnd->EnableWindow(false);
  ShowWindow(true, true);
  // From here on `this` may be deleted by its final message: only the handles are used.
  loop.RunUntil([&loop, self] { return !loop.IsWindow(self); });
  // The owner is looked up again because it may have been destroyed while the loop ran.
  if (CWindowWnd* ownerWnd = loop.FindWindow(owner)) {
    ownerWnd->EnableWindow(true);
    ownerWnd->BringToFront();
  }
  WPARAM result = 0;
  if (!loop.TakeCloseResult(self, result)) result = 0;
  return static_cast<UINT>(result);
}

void CWindowWnd::Close(UINT result) { PostMessage(WM_CLOSE, result, 0); }

void CWindowWnd::DestroyWindow() {
  const HWND self = hwnd_.load();
  if (self == nullptr || destroying_) return;
  // Stops a second pass when a handler calls DestroyWindow again during the teardown.
  destroying_ = true;
  KitLoop& loop = KitLoop::Instance();
  // Windows owned by this one go first.
  for (HWND other : loop.Windows()) {
    CWindowWnd* wnd = loop.FindWindow(other);
    if (wnd != nullptr && wnd->owner_ == self) wnd->DestroyWindow();
  }
  HandleMessage(WM_DESTROY, 0, 0);
  // From here the loop refuses messages to this handle, so WM_NCDESTROY below goes straight to
  // HandleMessage.
  loop.RemoveWindow(self);
  channel_.reset();
  // The paint manager must drop its view pointer before the view is freed.
  if (CPaintManagerUI* pm = GetPaintManager()) pm->SetView(nullptr);
  view_.reset();
  visible_ = false;
  HandleMessage(WM_NCDESTROY, 0, 0);
  // Cleared before the final message so that a destructor run from there skips its own cleanup.
  hwnd_ = nullptr;
  OnFinalMessage(self);  // may delete this
}

void CWindowWnd::CenterWindow() {
  UIRect area = ScreenRect();
  if (CWindowWnd* ownerWnd = KitLoop::Instance().FindWindow(owner_)) {
    area = ownerWnd->GetWindowRect();
  }
  const int w = rect_.width();
  const int h = rect_.height();
  int x = area.left + (area.width() - w) / 2;
  int y = area.top + (area.height() - h) / 2;
  // Keep the window on the screen when the owner sits near an edge.
  const UIRect screen = ScreenRect();
  // On a screen from 0 to 1920, a 400 wide window over an owner at 1800 to 2000 gets 1700, then
  // 1520. The outer max wins when the window is larger than the screen, which keeps its top left
  // corner on it.
  x = std::max(screen.left, std::min(x, screen.right - w));
  y = std::max(screen.top, std::min(y, screen.bottom - h));
  MoveWindow(x, y, w, h);
}

void CWindowWnd::MoveWindow(int x, int y, int cx, int cy) {
  rect_ = UIRect{x, y, x + cx, y + cy};
  if (CPaintManagerUI* pm = GetPaintManager()) pm->SetClientSize(cx, cy);
  if (view_) view_->Move(rect_);
}

void CWindowWnd::ResizeClient(int cx, int cy) { MoveWindow(rect_.left, rect_.top, cx, cy); }

void CWindowWnd::EnableWindow(bool enable) {
  enabled_ = enable;
  if (view_) view_->SetEnabled(enable);
}

void CWindowWnd::SetWindowText(const std::string& title) {
  title_ = title;
  if (view_) view_->SetTitle(title);
}

void CWindowWnd::BringToFront() {
  if (view_) view_->BringToFront();
}

void CWindowWnd::Minimize() {
  if (view_) view_->Minimize();
}

void CWindowWnd::Maximize(bool maximize) {
  if (view_) view_->Maximize(maximize);
}

// The handle is read once; a stale one is refused by the loop, which checks its registry under
// its lock (handles are never reused).
LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND self = hwnd_.load();
  return self != nullptr ? KitLoop::Instance().Send(self, msg, wParam, lParam) : 0;
}

bool CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND self = hwnd_.load();
  return self != nullptr && KitLoop::Instance().Post(self, msg, wParam, lParam);
}

bool CWindowWnd::SetTimer(UINT id, UINT periodMs) {
  const HWND self = hwnd_.load();
  return self != nullptr && KitLoop::Instance().SetTimer(self, id, periodMs);
}

bool CWindowWnd::KillTimer(UINT id) {
  const HWND self = hwnd_.load();
  return self != nullptr && KitLoop::Instance().KillTimer(self, id);
}

LRESULT CWindowWnd::DispatchFromLoop(UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND self = hwnd_.load();
  if (self == nullptr) return 0;
  // Copied first because the handler may delete this object.
  const bool modal = modal_;
  const LRESULT result = HandleMessage(msg, wParam, lParam);  // may destroy and delete this
  // A handler that keeps the window open leaves no result; otherwise the wParam is stored under
  // the handle for ShowModal to take.
  if (modal && msg == WM_CLOSE && !KitLoop::Instance().IsWindow(self)) {
    KitLoop::Instance().SetCloseResult(self, wParam);
  }
  return result;
}

UIRect CWindowWnd::ScreenRect() { return KitDisplay::ScreenRect(); }

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(msg, wParam, lParam);
}

LRESULT CWindowWnd::DefWindowProc(UINT msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_KIT_FOREGROUND:
      BringToFront();
      return 1;
    default:
      return 0;
  }
}

void CWindowWnd::OnFinalMessage(HWND /*hwnd*/) {}

}  // namespace telvane
