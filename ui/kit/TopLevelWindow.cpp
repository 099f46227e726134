/*
 * Finds a window by class name and talks to it over one of two routes, settled once in Find. A
 * window found directly keeps its handle in local_ and is reached through KitLoop; otherwise
 * local_ is null and requests go through WindowChannel by class name.
 */
#include "ui/kit/TopLevelWindow.h"

#include "platform/WindowChannel.h"
#include "ui/kit/CWindowWnd.h"
#include "ui/kit/KitLoop.h"

namespace telvane {

std::optional<TopLevelWindow> TopLevelWindow::Find(const std::string& className) {
  if (className.empty()) return std::nullopt;
  KitLoop& loop = KitLoop::Instance();
  // Windows of this process are looked at directly on the UI thread (their own channel would
  // have to wait for this very thread).
  if (loop.IsUIThread()) {
    // The map behind this list is ordered by handle, so when several windows share the class name
    // the one created first wins.
    for (HWND hwnd : loop.Windows()) {
      CWindowWnd* wnd = loop.FindWindow(hwnd);
      if (wnd != nullptr && wnd->GetWindowClassName() == className) {
        return TopLevelWindow(className, hwnd);
      }
    }
  }
  if (!WindowChannel::Exists(className)) return std::nullopt;
  return TopLevelWindow(className, nullptr);
}

bool TopLevelWindow::Exists() const {
  if (local_ != nullptr) return KitLoop::Instance().IsWindow(local_);
  return WindowChannel::Exists(className_);
}

bool TopLevelWindow::SendCopyData(WPARAM wParam, ULONG_PTR dataId, const void* data, DWORD size,
                                  LRESULT* answer, int timeoutMs) const {
  if (local_ != nullptr) {
    KitLoop& loop = KitLoop::Instance();
    if (!loop.IsWindow(local_)) return false;
    // Lives on this stack and points at the caller's bytes; that is enough because Send returns
    // only when the window has answered or the call was dropped.
    COPYDATASTRUCT cds{dataId, size, data};
    const LRESULT result =
        loop.Send(local_, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds));
    if (answer != nullptr) *answer = result;
    return true;
  }
  WindowChannel::Request request;
  request.kind = WindowChannel::Kind::kCopyData;
  request.wParam = static_cast<std::int64_t>(wParam);
  request.dataId = dataId;
  // With size 0 the pointer is not touched, so it may be null.
  if (size > 0) request.data.assign(static_cast<const char*>(data), size);
  std::int64_t value = 0;
  if (!WindowChannel::Call(className_, request, value, timeoutMs)) return false;
  if (answer != nullptr) *answer = static_cast<LRESULT>(value);
  return true;
}

bool TopLevelWindow::SetForeground() const {
  if (local_ != nullptr) {
    KitLoop& loop = KitLoop::Instance();
    return loop.IsWindow(local_) && loop.Send(local_, WM_KIT_FOREGROUND, 0, 0) != 0;
  }
  WindowChannel::Request request;
  request.kind = WindowChannel::Kind::kForeground;
  std::int64_t value = 0;
  // Waits up to 5000 ms, and needs both a completed exchange and a nonzero answer to report
  // success.
  return WindowChannel::Call(className_, request, value, 5000) && value != 0;
}

}  // namespace telvane
