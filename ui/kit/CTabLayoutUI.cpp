/*
 * Switches between pages that share one area, giving every page its position whether it shows or
 * not.
 */
#include "ui/kit/CTabLayoutUI.h"

#include "ui/kit/CPaintManagerUI.h"

namespace telvane {

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  const int old = selected_;
  // Selecting the current page again succeeds without a notification.
  if (old == index) return true;
  // The selection changes before the notification goes out, so a handler that asks for the current
  // page gets the new one.
  selected_ = index;
  NeedUpdate();
  if (CPaintManagerUI* pm = GetManager()) {
    pm->SendNotify(this, "tabselect", static_cast<WPARAM>(index), old);
  }
  return true;
}

bool CTabLayoutUI::IsChildShown(const CControlUI* child) const {
  return GetItemIndex(child) == selected_;
}

void CTabLayoutUI::SetPos(const UIRect& rect) {
  CControlUI::SetPos(rect);
  const UIRect inner = InnerRect(rect);
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* page = GetItemAt(i);
    page->SetPos(page->IsFloat() ? FloatRect(page, inner) : inner);
  }
}

bool CTabLayoutUI::SetAttribute(const std::string& name, const std::string& value,
                                std::string& error) {
  if (name == "selectedid") {
    // The index isn't compared with the page count here, unlike in SelectItem, and no notification
    // is sent.
    if (!ParseInt(value, selected_) || selected_ < 0) {
      error = "bad value \"" + value + "\" for attribute \"selectedid\" of TabLayout";
      return false;
    }
    return true;
  }
  return CContainerUI::SetAttribute(name, value, error);
}

}  // namespace telvane
