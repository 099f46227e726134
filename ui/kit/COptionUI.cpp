/*
 * Adds a selected state to the button, with groups in which choosing one option clears the others.
 * Activate runs the button's click first and then changes the state through Selected, which clears
 * the group, redraws and notifies, in that order.
 */
#include "ui/kit/COptionUI.h"

#include "ui/kit/CPaintManagerUI.h"

namespace telvane {

bool COptionUI::Activate() {
  CPaintManagerUI* pm = GetManager();
  if (pm == nullptr) return CButtonUI::Activate();
  // Taken before the click, because a handler may destroy the window and this control with it;
  // once the token has expired no member may be touched.
  auto alive = pm->AliveToken();
  if (!CButtonUI::Activate()) return false;
  if (alive.expired()) return true;  // the click closed the window
  // A grouped option can only be switched on by a click. Clicking one that is already selected
  // changes nothing and sends no "selectchanged".
  Selected(group_.empty() ? !selected_ : true);
  return true;
}

void COptionUI::Selected(bool selected, bool triggerEvent) {
  if (selected_ == selected) return;
  selected_ = selected;
  CPaintManagerUI* pm = GetManager();
  if (selected_ && !group_.empty() && pm != nullptr) {
    pm->ForEachControl([this](CControlUI* control) {
      auto* other = dynamic_cast<COptionUI*>(control);
      if (other != nullptr && other != this && other->group_ == group_) {
        // Cleared without an event, so a change within a group sends one "selectchanged", from the
        // newly selected option.
        other->Selected(false, false);
      }
    });
  }
  Invalidate();
  // Comes last, since a handler may close the window.
  if (triggerEvent && pm != nullptr) pm->SendNotify(this, "selectchanged");
}

const std::string& COptionUI::GetStateImage() const {
  if (selected_) {
    if (IsHot() && !selectedHotImage_.empty()) return selectedHotImage_;
    if (!selectedImage_.empty()) return selectedImage_;
  }
  return CButtonUI::GetStateImage();
}

bool COptionUI::SetAttribute(const std::string& name, const std::string& value,
                             std::string& error) {
  if (name == "selected") {
    // Parsed straight into the member, so loading a layout sends no notification and clears no
    // other option.
    if (!ParseBool(value, selected_)) {
      error = "bad value \"" + value + "\" for attribute \"selected\" of " + GetClass();
      return false;
    }
  } else if (name == "group") {
    group_ = value;
  } else if (name == "selectedimage") {
    selectedImage_ = value;
  } else if (name == "selectedhotimage") {
    selectedHotImage_ = value;
  } else if (name == "selectedbkcolor" || name == "selectedtextcolor") {
    UIColor& target = name == "selectedbkcolor" ? selectedBkColor_ : selectedTextColor_;
    if (!ParseColor(value, target)) {
      error = "bad value \"" + value + "\" for attribute \"" + name + "\" of " + GetClass();
      return false;
    }
  } else {
    return CButtonUI::SetAttribute(name, value, error);
  }
  return true;
}

void COptionUI::CollectImages(std::vector<std::string>& out) const {
  CButtonUI::CollectImages(out);
  if (!selectedImage_.empty()) out.push_back(selectedImage_);
  if (!selectedHotImage_.empty()) out.push_back(selectedHotImage_);
}

}  // namespace telvane
