/*
 * Picks a control's colours by starting from its plain colour and letting a state with a colour of
 * its own replace it, so later checks win. The extra colours of buttons and options are reached by
 * dynamic_cast, so other controls skip those checks. A colour of 0 counts as not set and leaves
 * the earlier choice in place.
 */
#include "ui/kit/ControlLook.h"

#include "ui/kit/CButtonUI.h"
#include "ui/kit/CControlUI.h"
#include "ui/kit/COptionUI.h"

namespace telvane {

namespace {

constexpr UIColor kDefaultText = 0xFF1F2329u;
constexpr UIColor kDefaultDisabledText = 0xFFA0A4AAu;

}  // namespace

UIColor ControlLook::Background(CControlUI* control) {
  auto* button = dynamic_cast<CButtonUI*>(control);
  auto* option = dynamic_cast<COptionUI*>(control);
  UIColor bk = control->GetBkColor();
  if (option != nullptr && option->IsSelected() && option->GetSelectedBkColor() != 0) {
    bk = option->GetSelectedBkColor();
  }
  if (button != nullptr && control->IsEnabled()) {
    // A pushed button with no pushed colour falls back to its hot colour, and with neither it
    // keeps the colour chosen above.
    if (control->IsPushed() && button->GetPushedBkColor() != 0) {
      bk = button->GetPushedBkColor();
    } else if ((control->IsHot() || control->IsPushed()) && button->GetHotBkColor() != 0) {
      bk = button->GetHotBkColor();
    }
  }
  return bk;
}

UIColor ControlLook::Text(CControlUI* control) {
  auto* button = dynamic_cast<CButtonUI*>(control);
  auto* option = dynamic_cast<COptionUI*>(control);
  // Disabled is checked first, so a disabled control ignores its selected and hot text colours.
  if (!control->IsEnabled()) {
    return control->GetDisabledTextColor() != 0 ? control->GetDisabledTextColor()
                                                : kDefaultDisabledText;
  }
  UIColor color = control->GetTextColor() != 0 ? control->GetTextColor() : kDefaultText;
  if (option != nullptr && option->IsSelected() && option->GetSelectedTextColor() != 0) {
    color = option->GetSelectedTextColor();
  }
  if (button != nullptr && control->IsHot() && button->GetHotTextColor() != 0) {
    color = button->GetHotTextColor();
  }
  return color;
}

UIRect ControlLook::TextArea(CControlUI* control) {
  const UIRect& r = control->GetPos();
  const UIRect& padding = control->GetTextPadding();
  // A control from 10 to 110 with paddings of 5 leaves 15 to 105.
  return UIRect{r.left + padding.left, r.top + padding.top, r.right - padding.right,
                r.bottom - padding.bottom};
}

}  // namespace telvane
