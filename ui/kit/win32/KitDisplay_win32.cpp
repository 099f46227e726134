// The Windows display: not drawn yet, so every window runs headless (same state and behaviour,
// no view).
#include "ui/kit/KitDisplay.h"

#include "ui/kit/KitView.h"

namespace telvane {

bool KitDisplay::HasDisplay() { return false; }

std::unique_ptr<KitView> KitDisplay::CreateView(CWindowWnd* /*window*/) { return nullptr; }

UIRect KitDisplay::ScreenRect() { return UIRect{0, 0, 1920, 1080}; }

}  // namespace telvane
