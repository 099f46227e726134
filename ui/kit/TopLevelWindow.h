// TopLevelWindow: a top-level window found by its class name - in this process or in another
// process of the same user - to which a copy-data message can be sent synchronously and which can
// be brought to the foreground (a hidden window stays hidden).
#pragma once

#include <optional>
#include <string>

#include "ui/kit/KitDefs.h"

namespace telvane {

class TopLevelWindow {
 public:
  static std::optional<TopLevelWindow> Find(const std::string& className);

  bool IsLocal() const { return local_ != nullptr; }
  // Still there?
  bool Exists() const;
  // WM_COPYDATA with the bytes; waits for the window's answer (timeoutMs < 0: no limit; a local
  // window always answers at once). False when the window is gone or the exchange failed.
  bool SendCopyData(WPARAM wParam, ULONG_PTR dataId, const void* data, DWORD size,
                    LRESULT* answer = nullptr, int timeoutMs = -1) const;
  bool SetForeground() const;

 private:
  TopLevelWindow(std::string className, HWND local) : className_(std::move(className)), local_(local) {}

  std::string className_;
  HWND local_ = nullptr;
};

}  // namespace telvane
