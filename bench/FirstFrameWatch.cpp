/*
 * Turns the X server's event stream into one moment, the first drawing into a mapped top-level
 * window. Open subscribes to the root window, after which creations and mappings queue on the
 * connection even while nobody reads them. Callers therefore call Open once, then Reset before
 * each program start and Wait after it.
 */
#include "bench/FirstFrameWatch.h"

#include <X11/extensions/Xdamage.h>
#include <poll.h>

namespace telvane::bench {

namespace {

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

FirstFrameWatch::~FirstFrameWatch() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool FirstFrameWatch::Open() {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return false;
  int error_base = 0;
  if (!XDamageQueryExtension(display_, &damage_event_, &error_base)) return false;
  XSetErrorHandler(&IgnoreXError);  // windows may be gone before their damage is set up
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
  return true;
}

void FirstFrameWatch::Reset() {
  // The round trip brings in the events the server has already sent, so the loop below can drop
  // them.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
  }
  mapped_.clear();
}

std::optional<FirstFrameWatch::Clock::time_point> FirstFrameWatch::Wait(
    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      const auto now = Clock::now();
      if (event.type == CreateNotify) {
        XDamageCreate(display_, event.xcreatewindow.window, XDamageReportNonEmpty);
        XFlush(display_);
      } else if (event.type == MapNotify) {
        mapped_.insert(event.xmap.window);
      } else if (event.type == damage_event_ + XDamageNotify) {
        const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
        if (mapped_.count(damage->drawable) > 0) return now;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd waiting{ConnectionNumber(display_), POLLIN, 0};
    // This only sleeps until the socket has data or the time is up; the result is not needed, as
    // the loop checks the queue and the deadline again.
    poll(&waiting, 1, static_cast<int>(left));
  }
}

}  // namespace telvane::bench
