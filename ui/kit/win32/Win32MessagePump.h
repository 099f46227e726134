// Win32MessagePump: how the kit's loop waits on Windows. One wait (MsgWaitForMultipleObjects)
// covers the window messages of the UI thread, which it dispatches, and a wake event set when the
// kit has work. While the system runs a modal loop of its own (a message box, the folder chooser:
// see ModalScope), the kit's work is run from a hidden message window of the pump instead, so
// posted messages, timers and cross-thread calls go on meanwhile. UI thread only, except Wake.
#pragma once

#include <atomic>

#include "ui/kit/KitLoop.h"

struct HWND__;

namespace telvane {

class Win32MessagePump : public KitLoop::Waiter {
 public:
  // Made on the UI thread by the first call; false from Start when the desktop cannot make
  // windows.
  static Win32MessagePump& Instance();
  bool Start();

  void Wait(int timeoutMs) override;
  void Wake() override;
  void Poll() override;

  // While one lives, the kit's work runs inside the system's own modal loop.
  class ModalScope {
   public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
  };

  // The hidden window's handling of a message (its window procedure's entry).
  void OnPumpMessage(unsigned message);

 private:
  Win32MessagePump() = default;
  // Dispatches the thread's pending window messages; true when there were any.
  bool DispatchPending();
  void RunKitWork();

  void* event_ = nullptr;
  ::HWND__* window_ = nullptr;
  std::atomic<int> modalDepth_{0};
  std::atomic<bool> workPosted_{false};
  bool running_ = false;
};

}  // namespace telvane
