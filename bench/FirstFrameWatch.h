// FirstFrameWatch: sees, from outside through the X server, the first frame drawn into a new
// top-level window, whatever program made it (a GTK program, or a Win32 one under Wine, whose
// top-level windows are X windows too). Every new top-level window gets an XDamage object as soon
// as it is created; the first damage reported for a mapped one is the first drawing into it.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <set>

namespace telvane::bench {

class FirstFrameWatch {
 public:
  using Clock = std::chrono::steady_clock;

  FirstFrameWatch() = default;
  FirstFrameWatch(const FirstFrameWatch&) = delete;
  FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;
  ~FirstFrameWatch();

  // Connects to DISPLAY; false without an X server or its DAMAGE extension.
  bool Open();
  // Forgets earlier windows and drops pending events.
  void Reset();
  // Waits until a mapped top-level window reports damage; the time it happened, or nothing
  // after `limit`.
  std::optional<Clock::time_point> Wait(std::chrono::milliseconds limit);

 private:
  Display* display_ = nullptr;
  int damage_event_ = 0;
  std::set<Window> mapped_;
};

}  // namespace telvane::bench
