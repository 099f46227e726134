/*
 * Keeps one queue of messages, tasks and quit requests and works it off item by item on the thread
 * that runs a loop. Posting methods append an Item under mutex_ and then wake the loop; HandleNext
 * takes the front item, releases the lock and passes it to Dispatch, so a handler may call back
 * into the loop. A thread that must wait attaches a PendingCall, which Dispatch, RemoveWindow or
 * End completes. Timers have no thread of their own: the loop side turns due ones into WM_TIMER
 * items when it looks at the queue. Methods ending in Locked expect mutex_ to be held.
 */
#include "ui/kit/KitLoop.h"

#include <algorithm>

#include "ui/kit/CWindowWnd.h"

namespace telvane {

// Held by shared_ptr from both the waiting thread and the queued item, so it lives until the later
// of the two lets go.
struct KitLoop::PendingCall {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool delivered = false;
  LRESULT result = 0;

  void Complete(bool wasDelivered, LRESULT value) {
    std::lock_guard<std::mutex> lock(mutex);
    // Written under the same lock as delivered and result, so a waiter that has seen done may read
    // both without locking.
    done = true;
    delivered = wasDelivered;
    result = value;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers spurious wake-ups and also a Complete that ran before Wait was reached:
    // done is then already true.
    cv.wait(lock, [this] { return done; });
  }
};

namespace {
std::uintptr_t Key(HWND hwnd) {
  return reinterpret_cast<std::uintptr_t>(hwnd);
}
}  // namespace

bool KitLoop::IsQuit(const Item& item) {
  // Tasks carry a null window too, so the empty task is part of the test.
  return item.hwnd == nullptr && item.msg == WM_QUIT && !item.task;
}

KitLoop& KitLoop::Instance() {
  // Never destroyed: windows, views and channel threads may still refer to it at exit.
  static KitLoop* loop = new KitLoop();
  return *loop;
}

bool KitLoop::IsUIThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // While no thread is bound this is false for every caller; Send and Invoke then take the
  // cross-thread path, where AcceptsCallsLocked refuses them.
  return bound_ && uiThread_ == std::this_thread::get_id();
}

void KitLoop::BindToCurrentThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!bound_) {
    bound_ = true;
    uiThread_ = std::this_thread::get_id();
  }
}

void KitLoop::SetWaiter(Waiter* waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiter_ = waiter;
}

HWND KitLoop::AddWindow(CWindowWnd* wnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uintptr_t id = nextHandle_;
  // Handles run 0x1000, 0x1010, 0x1020 and are not reused, so a stale handle finds no window
  // instead of a newer one.
  nextHandle_ += 0x10;
  windows_[id] = wnd;
  return reinterpret_cast<HWND>(id);
}

void KitLoop::RemoveWindow(HWND hwnd) {
  std::vector<std::shared_ptr<PendingCall>> cancelled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(Key(hwnd));
    for (auto it = timers_.begin(); it != timers_.end();) {
      it = it->first.first == Key(hwnd) ? timers_.erase(it) : std::next(it);
    }
    // Stable, so the messages of the other windows keep their order while those of this window
    // gather at the tail.
    auto keep = std::stable_partition(queue_.begin(), queue_.end(),
                                      [hwnd](const Item& item) { return item.hwnd != hwnd; });
    for (auto it = keep; it != queue_.end(); ++it) {
      if (it->call) cancelled.push_back(it->call);
    }
    queue_.erase(keep, queue_.end());
  }
  // Completed only after mutex_ is released, so the loop's lock is not held while waiting threads
  // are woken.
  for (auto& call : cancelled) call->Complete(false, 0);
}

CWindowWnd* KitLoop::FindWindow(HWND hwnd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(Key(hwnd));
  return it == windows_.end() ? nullptr : it->second;
}

bool KitLoop::IsWindow(HWND hwnd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hwnd != nullptr && windows_.count(Key(hwnd)) != 0;
}

std::vector<HWND> KitLoop::Windows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HWND> out;
  for (const auto& entry : windows_) out.push_back(reinterpret_cast<HWND>(entry.first));
  return out;
}

bool KitLoop::Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null handle is let in. Such an item reaches no window, but together with WM_QUIT it counts
    // as a quit message.
    if (hwnd != nullptr && windows_.count(Key(hwnd)) == 0) return false;
    queue_.push_back(Item{hwnd, msg, wParam, lParam, {}, {}});
  }
  // Must stay outside the locked block: Wake takes mutex_ itself, and that mutex is not recursive.
  Wake();
  return true;
}

LRESULT KitLoop::Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The UI thread calls the window directly, ahead of anything queued; waiting on the queue here
  // would block the very thread that empties it.
  if (IsUIThread()) {
    CWindowWnd* wnd = FindWindow(hwnd);
    if (wnd == nullptr) return 0;
    try {
      return wnd->DispatchFromLoop(msg, wParam, lParam);
    } catch (...) {
      return 0;
    }
  }
  auto call = std::make_shared<PendingCall>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the same lock as the push, so a window removal or a quit cannot slip in
    // between. If either comes later, RemoveWindow or End finds the item and completes it.
    if (!AcceptsCallsLocked() || windows_.count(Key(hwnd)) == 0) return 0;
    queue_.push_back(Item{hwnd, msg, wParam, lParam, {}, call});
  }
  Wake();
  call->Wait();
  return call->result;
}

void KitLoop::PostQuit(int code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines up behind the items already queued, which still run first, while new cross-thread
    // calls are refused from here on.
    queue_.push_back(Item{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0, {}, {}});
  }
  Wake();
}

void KitLoop::PostTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Item{nullptr, 0, 0, 0, std::move(task), {}});
  }
  Wake();
}

bool KitLoop::Invoke(const std::function<void()>& fn) {
  if (IsUIThread()) {
    fn();
    return true;
  }
  auto call = std::make_shared<PendingCall>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!AcceptsCallsLocked()) return false;
    queue_.push_back(Item{nullptr, 0, 0, 0, fn, call});
  }
  Wake();
  call->Wait();
  return call->delivered;
}

bool KitLoop::SetTimer(HWND hwnd, UINT id, UINT periodMs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (windows_.count(Key(hwnd)) == 0) return false;
    // Finds or creates the entry: setting an existing id restarts its period, and queued keeps its
    // value, so a WM_TIMER already waiting is not doubled.
    Timer& timer = timers_[{Key(hwnd), id}];
    // A period of 0 becomes 1 ms, otherwise the timer would be due again at every look at the
    // queue.
    timer.periodMs = std::max<UINT>(periodMs, 1);
    timer.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timer.periodMs);
  }
  Wake();
  return true;
}

bool KitLoop::KillTimer(HWND hwnd, UINT id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A WM_TIMER already in the queue is not taken back and still reaches the window.
  return timers_.erase({Key(hwnd), id}) != 0;
}

void KitLoop::SetCloseResult(HWND hwnd, WPARAM result) {
  std::lock_guard<std::mutex> lock(mutex_);
  closeResults_[Key(hwnd)] = result;
}

bool KitLoop::TakeCloseResult(HWND hwnd, WPARAM& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = closeResults_.find(Key(hwnd));
  if (it == closeResults_.end()) return false;
  result = it->second;
  // Each result can be taken once; a second call returns false and leaves the caller's variable as
  // it was.
  closeResults_.erase(it);
  return true;
}

void KitLoop::Wake() {
  Waiter* waiter = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiter = waiter_;
  }
  if (waiter != nullptr) {
    waiter->Wake();
    return;
  }
  std::lock_guard<std::mutex> lock(wakeMutex_);
  // Remembers a wake that arrives while the loop is busy, so the next Sleep returns at once
  // instead of missing the new item.
  woken_ = true;
  wakeCv_.notify_all();
}

void KitLoop::Sleep(int timeoutMs) {
  Waiter* waiter = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiter = waiter_;
  }
  if (waiter != nullptr) {
    waiter->Wait(timeoutMs);
    return;
  }
  std::unique_lock<std::mutex> lock(wakeMutex_);
  if (timeoutMs < 0) {
    wakeCv_.wait(lock, [this] { return woken_; });
  } else {
    wakeCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
  }
  woken_ = false;
}

int KitLoop::QueueDueTimersLocked() {
  const auto now = std::chrono::steady_clock::now();
  long long next = -1;
  for (auto& [key, timer] : timers_) {
    // At most one WM_TIMER per timer is queued. With a 100 ms period and a handler that blocks for
    // 500 ms, the window gets one tick afterwards, not five.
    if (!timer.queued && timer.due <= now) {
      queue_.push_back(Item{reinterpret_cast<HWND>(key.first), WM_TIMER, key.second, 0, {}, {}});
      timer.queued = true;
      // Counted from now and not from the old due time, so missed periods are dropped rather than
      // caught up.
      timer.due = now + std::chrono::milliseconds(timer.periodMs);
    }
    if (!timer.queued) {
      // The cast drops the fraction, so one is added: 4.3 ms left gives 5, and the sleep does not
      // end just short of the due time.
      const long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now).count() + 1;
      if (next < 0 || left < next) next = left;
    }
  }
  return static_cast<int>(next);
}

int KitLoop::IdleTimeoutMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int next = QueueDueTimersLocked();
  return queue_.empty() ? next : 0;
}

void KitLoop::Dispatch(Item& item) {
  if (item.task) {
    try {
      item.task();
    } catch (...) {
    }
    // Completed even after a task that threw, or the thread in Invoke would wait forever.
    if (item.call) item.call->Complete(true, 0);
    return;
  }
  if (item.msg == WM_TIMER) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = timers_.find({Key(item.hwnd), static_cast<UINT>(item.wParam)});
    // Cleared before the handler runs, so the timer can tick again inside a nested loop started by
    // that handler.
    if (it != timers_.end()) it->second.queued = false;
  }
  CWindowWnd* wnd = FindWindow(item.hwnd);
  LRESULT result = 0;
  if (wnd != nullptr) {
    try {
      result = wnd->DispatchFromLoop(item.msg, item.wParam, item.lParam);
    } catch (...) {
    }
  }
  // The pointer is only compared with null here, since the handler may have destroyed the window.
  if (item.call) item.call->Complete(wnd != nullptr, result);
}

int KitLoop::HandleNext(bool consumeQuit, int* quitCode, int* waitMs) {
  Item item;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int next = QueueDueTimersLocked();
    if (queue_.empty()) {
      if (waitMs != nullptr) *waitMs = next;
      return 0;
    }
    // Examined before it is popped: without consumeQuit it stays at the front, and each enclosing
    // loop sees it in turn.
    if (IsQuit(queue_.front())) {
      if (quitCode != nullptr) *quitCode = static_cast<int>(queue_.front().wParam);
      if (consumeQuit) queue_.pop_front();
      return -1;
    }
    item = std::move(queue_.front());
    queue_.pop_front();
  }
  Dispatch(item);
  return 1;
}

bool KitLoop::AcceptsCallsLocked() const {
  if (!bound_ || ended_) return false;
  for (const Item& item : queue_) {
    // A quit anywhere in the queue refuses the call, because the new item would land behind it and
    // Run returns on reaching the quit.
    if (IsQuit(item)) return false;
  }
  return true;
}

void KitLoop::Start() {
  BindToCurrentThread();
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = false;
}

void KitLoop::End() {
  std::vector<std::shared_ptr<PendingCall>> cancelled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the same lock as the sweep below, so no waiting call can be queued after it. Items
    // nobody waits for stay for a later loop.
    ended_ = true;
    // Waiting calls that came in behind the quit message would never run now.
    auto keep = std::stable_partition(queue_.begin(), queue_.end(),
                                      [](const Item& item) { return !item.call; });
    for (auto it = keep; it != queue_.end(); ++it) cancelled.push_back(it->call);
    queue_.erase(keep, queue_.end());
  }
  for (auto& call : cancelled) call->Complete(false, 0);
}

int KitLoop::Run() {
  Start();
  int code = 0;
  for (;;) {
    int waitMs = -1;
    const int handled = HandleNext(true, &code, &waitMs);
    if (handled < 0) {
      End();
      return code;
    }
    if (handled == 0) Sleep(waitMs);
  }
}

bool KitLoop::RunUntil(const std::function<bool()>& done) {
  Start();
  for (;;) {
    if (done()) return true;
    int waitMs = -1;
    const int handled = HandleNext(false, nullptr, &waitMs);
    if (handled < 0) return false;  // the quit message stays queued for the outer loop
    if (handled == 0 && !done()) Sleep(waitMs);
  }
}

bool KitLoop::PumpPending() {
  Start();
  Waiter* waiter = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiter = waiter_;
  }
  if (waiter != nullptr) waiter->Poll();
  size_t budget;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    QueueDueTimersLocked();
    // The number of items is fixed up front, so a handler that posts a new message each time
    // cannot keep this call running.
    budget = queue_.size();
  }
  for (; budget > 0; --budget) {
    if (HandleNext(false, nullptr, nullptr) < 0) return false;
  }
  return true;
}

}  // namespace telvane
