// The Windows display: every window gets a Win32WindowView unless TELVANE_HEADLESS=1 or the
// desktop cannot make windows; the kit's loop then waits in the Win32 message pump.
#include "ui/kit/KitDisplay.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ui/kit/KitLoop.h"
#include "ui/kit/win32/Win32MessagePump.h"
#include "ui/kit/win32/Win32WindowView.h"
#include "ui/kit/win32/WindowsApi.h"

namespace telvane {

namespace {

bool g_hasDisplay = false;

void Decide() {
  const char* headless = std::getenv("TELVANE_HEADLESS");
  if (headless != nullptr && std::strcmp(headless, "1") == 0) return;
  KitLoop::Instance().BindToCurrentThread();
  Win32MessagePump& pump = Win32MessagePump::Instance();
  if (!pump.Start()) return;
  g_hasDisplay = true;
  KitLoop::Instance().SetWaiter(&pump);
}

}  // namespace

bool KitDisplay::HasDisplay() {
  static std::once_flag once;
  std::call_once(once, Decide);
  return g_hasDisplay;
}

std::unique_ptr<KitView> KitDisplay::CreateView(CWindowWnd* window) {
  if (!HasDisplay()) return nullptr;
  auto view = std::make_unique<Win32WindowView>(window);
  if (!view->Created()) return nullptr;
  return view;
}

UIRect KitDisplay::ScreenRect() {
  ::RECT area{};
  if (!HasDisplay() || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) ||
      area.right <= area.left || area.bottom <= area.top) {
    return UIRect{0, 0, 1920, 1080};
  }
  return UIRect{static_cast<int>(area.left), static_cast<int>(area.top),
                static_cast<int>(area.right), static_cast<int>(area.bottom)};
}

}  // namespace telvane
