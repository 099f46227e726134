// KitLoop: the UI thread's message queue, window registry and timers. Every window of the kit
// belongs to the one UI thread (the first thread that creates a window or runs the loop); other
// threads reach it only through Post, Send, PostTask and Invoke, which are thread-safe. Send and
// Invoke from another thread wait until the UI thread has run the work; a window destroyed before
// that answers 0 / false, so a waiting thread is never left hanging on a dead window. Neither is
// it left hanging on a loop that will not run again: while a quit message is queued, or once Run
// has returned (until a loop runs again), Send answers 0 and Invoke false at once without queuing
// anything, and calls still queued when Run returns are dropped and answered the same way.
// Exceptions thrown by a handler are caught and dropped by the loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/kit/KitDefs.h"

namespace telvane {

class CWindowWnd;

class KitLoop {
 public:
  // How the loop sleeps when idle: plain condition variable, or the view's event loop.
  class Waiter {
   public:
    virtual ~Waiter() = default;
    // Sleeps until Wake is called or timeoutMs passes (-1: no limit); returns at once when a wake
    // arrived since the last Wait.
    virtual void Wait(int timeoutMs) = 0;
    virtual void Wake() = 0;
    // Handles pending view events without sleeping.
    virtual void Poll() {}
  };

  static KitLoop& Instance();

  bool IsUIThread() const;
  // Makes the calling thread the UI thread when none is bound yet.
  void BindToCurrentThread();
  // The view's event loop takes over idle waits (UI thread).
  void SetWaiter(Waiter* waiter);

  HWND AddWindow(CWindowWnd* wnd);
  // Forgets the window: its queued messages, timers and pending cross-thread sends are dropped
  // (senders get 0).
  void RemoveWindow(HWND hwnd);
  // UI thread only: the live window object of a handle, or null.
  CWindowWnd* FindWindow(HWND hwnd) const;
  bool IsWindow(HWND hwnd) const;
  std::vector<HWND> Windows() const;

  bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void PostQuit(int code);
  void PostTask(std::function<void()> task);
  // Runs fn on the UI thread and waits for it. False, with fn not run, when there is no UI thread
  // or the loop has ended or is ending (see above).
  bool Invoke(const std::function<void()>& fn);

  // False when the window is gone.
  bool SetTimer(HWND hwnd, UINT id, UINT periodMs);
  bool KillTimer(HWND hwnd, UINT id);

  // Runs until the quit message; returns its code.
  int Run();
  // Runs until done() is true (true) or a quit message arrives (false; the quit is posted again
  // for the outer loop).
  bool RunUntil(const std::function<bool()>& done);
  // For a view's event loop: 0 when work is queued (timers due now are queued first), else the
  // ms until the next timer, -1 when there is none.
  int IdleTimeoutMs();
  // Handles everything queued now, the timers due now and pending view events, without waiting.
  // Returns false when a quit message was seen (it stays queued).
  bool PumpPending();

  // The wParam of the WM_CLOSE that destroyed a window, kept for its modal loop.
  void SetCloseResult(HWND hwnd, WPARAM result);
  bool TakeCloseResult(HWND hwnd, WPARAM& result);

 private:
  struct PendingCall;
  struct Item {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> task;
    std::shared_ptr<PendingCall> call;
  };
  struct Timer {
    UINT periodMs = 0;
    std::chrono::steady_clock::time_point due;
    bool queued = false;
  };

  KitLoop() = default;
  void Wake();
  void Sleep(int timeoutMs);
  // Moves due timers into the queue; returns ms until the next timer (-1: none). Lock held.
  int QueueDueTimersLocked();
  void Dispatch(Item& item);
  // Returns 1 when an item was handled, 0 when the queue was empty, -1 for a quit message.
  int HandleNext(bool consumeQuit, int* quitCode, int* waitMs);
  static bool IsQuit(const Item& item);
  // Whether a cross-thread Send or Invoke may wait for the loop now. Lock held.
  bool AcceptsCallsLocked() const;
  // A loop starts on the calling thread (binding it when none is bound yet).
  void Start();
  // Run has consumed its quit message: refuse and release every waiting call.
  void End();

  mutable std::mutex mutex_;
  std::thread::id uiThread_;
  bool bound_ = false;
  bool ended_ = false;  // Run returned and no loop has run since
  std::deque<Item> queue_;
  std::map<std::uintptr_t, CWindowWnd*> windows_;
  std::map<std::pair<std::uintptr_t, UINT>, Timer> timers_;
  std::map<std::uintptr_t, WPARAM> closeResults_;
  std::uintptr_t nextHandle_ = 0x1000;
  Waiter* waiter_ = nullptr;

  std::mutex wakeMutex_;
  std::condition_variable wakeCv_;
  bool woken_ = false;
};

}  // namespace telvane
