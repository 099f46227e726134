/*
 * Adds click notification, state images and state colours to the basic control. Activate relies on
 * the base class to decide whether a click counts, then tells the manager. SetAttribute fills the
 * fields that GetStateImage and CollectImages read, and leaves other names to the base class.
 */
#include "ui/kit/CButtonUI.h"

#include "ui/kit/CPaintManagerUI.h"

namespace telvane {

bool CButtonUI::Activate() {
  // The base refuses a hidden or disabled button, so no "click" is sent for one.
  if (!CControlUI::Activate()) return false;
  // A button not yet attached to a manager still takes the click, but nobody is notified.
  if (CPaintManagerUI* pm = GetManager()) pm->SendNotify(this, "click");
  return true;
}

const std::string& CButtonUI::GetStateImage() const {
  // The order sets the priority: disabled, pushed, hot, normal. A pushed button without a pushed
  // image uses the hot image, even when the pointer state is not hot.
  if (!IsEnabled() && !disabledImage_.empty()) return disabledImage_;
  if (IsPushed() && !pushedImage_.empty()) return pushedImage_;
  if ((IsHot() || IsPushed()) && !hotImage_.empty()) return hotImage_;
  return normalImage_;
}

bool CButtonUI::SetAttribute(const std::string& name, const std::string& value,
                             std::string& error) {
  if (name == "normalimage") {
    normalImage_ = value;
  } else if (name == "hotimage") {
    hotImage_ = value;
  } else if (name == "pushedimage") {
    pushedImage_ = value;
  } else if (name == "disabledimage") {
    disabledImage_ = value;
  } else if (name == "hotbkcolor" || name == "pushedbkcolor" || name == "hottextcolor") {
    UIColor& target = name == "hotbkcolor"      ? hotBkColor_
                      : name == "pushedbkcolor" ? pushedBkColor_
                                                : hotTextColor_;
    // ParseColor writes only on success, so a bad value leaves the earlier colour in place.
    if (!ParseColor(value, target)) {
      error = "bad value \"" + value + "\" for attribute \"" + name + "\" of " + GetClass();
      return false;
    }
  } else {
    return CControlUI::SetAttribute(name, value, error);
  }
  return true;
}

void CButtonUI::CollectImages(std::vector<std::string>& out) const {
  CControlUI::CollectImages(out);
  for (const std::string* image : {&normalImage_, &hotImage_, &pushedImage_, &disabledImage_}) {
    if (!image->empty()) out.push_back(*image);
  }
}

}  // namespace telvane
