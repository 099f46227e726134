// KitDisplay: decides once per process whether windows get a view (GTK 3 on the display named by
// DISPLAY / WAYLAND_DISPLAY) or run headless (no display, the display cannot be opened, or
// TELVANE_HEADLESS=1), and creates the views. The first call must come from the UI thread.
#pragma once

#include <memory>

#include "ui/kit/KitDefs.h"

namespace telvane {

class CWindowWnd;
class KitView;

class KitDisplay {
 public:
  static bool HasDisplay();
  // Null when headless.
  static std::unique_ptr<KitView> CreateView(CWindowWnd* window);
  static UIRect ScreenRect();
};

}  // namespace telvane
