#include "ui/kit/KitDisplay.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ui/kit/KitLoop.h"
#include "ui/kit/gtk/GtkWindowView.h"

namespace telvane {

namespace {

bool g_hasDisplay = false;

// The kit's queue as a GLib source: ready when messages are queued, and its poll timeout is the
// time to the next kit timer, so one GLib wait covers display events, posts and timers.
struct QueueSource {
  GSource base;
};

gboolean QueuePrepare(GSource* /*source*/, gint* timeout) {
  const int ms = KitLoop::Instance().IdleTimeoutMs();
  *timeout = ms;
  return ms == 0;
}

gboolean QueueCheck(GSource* /*source*/) { return KitLoop::Instance().IdleTimeoutMs() == 0; }

gboolean QueueDispatch(GSource* /*source*/, GSourceFunc /*callback*/, gpointer /*data*/) {
  return G_SOURCE_CONTINUE;  // the kit loop handles the queue once the iteration returns
}

GSourceFuncs g_queueFuncs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

class GlibWaiter : public KitLoop::Waiter {
 public:
  void Wait(int /*timeoutMs*/) override { g_main_context_iteration(nullptr, TRUE); }
  void Wake() override { g_main_context_wakeup(nullptr); }
  void Poll() override {
    for (int i = 0; i < 200 && g_main_context_pending(nullptr); ++i) {
      g_main_context_iteration(nullptr, FALSE);
    }
  }
};

void Decide() {
  const char* headless = std::getenv("TELVANE_HEADLESS");
  if (headless != nullptr && std::strcmp(headless, "1") == 0) return;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return;
  KitLoop::Instance().BindToCurrentThread();
  if (!gtk_init_check(nullptr, nullptr)) return;
  g_hasDisplay = true;
  GSource* source = g_source_new(&g_queueFuncs, sizeof(QueueSource));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  static GlibWaiter waiter;
  KitLoop::Instance().SetWaiter(&waiter);
}

}  // namespace

bool KitDisplay::HasDisplay() {
  static std::once_flag once;
  std::call_once(once, Decide);
  return g_hasDisplay;
}

std::unique_ptr<KitView> KitDisplay::CreateView(CWindowWnd* window) {
  if (!HasDisplay()) return nullptr;
  return std::make_unique<GtkWindowView>(window);
}

UIRect KitDisplay::ScreenRect() {
  if (!HasDisplay()) return UIRect{0, 0, 1920, 1080};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return UIRect{0, 0, 1920, 1080};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return UIRect{area.x, area.y, area.x + area.width, area.y + area.height};
}

}  // namespace telvane
