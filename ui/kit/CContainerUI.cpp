/*
 * Owns a list of child controls and turns the container's rectangle into one rectangle for each
 * child it places. SetPos does the layout, and because it calls the children's virtual SetPos,
 * nested containers lay out their own children in the same pass. Adding or removing a child only
 * requests a new layout through NeedUpdate. Manager changes and searches also run down the tree
 * through the children's virtual methods.
 */
#include "ui/kit/CContainerUI.h"

#include <algorithm>

#include "ui/kit/CPaintManagerUI.h"

namespace telvane {

CContainerUI::CContainerUI(Layout layout) : layout_(layout) {}

CContainerUI::~CContainerUI() = default;

// The control must be allocated with new and have no other owner, because the list deletes it.
// Attaching it passes on this container's manager, which may still be null, and a child container
// hands it down to its own children. Null is refused.
bool CContainerUI::Add(CControlUI* control) {
  if (control == nullptr) return false;
  items_.emplace_back(control);
  control->SetManager(GetManager(), this);
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  auto it = std::find_if(items_.begin(), items_.end(),
                         [control](const auto& item) { return item.get() == control; });
  if (it == items_.end()) return false;
  // Erasing destroys the control, so the caller's pointer and any pointers into its subtree are
  // dangling afterwards.
  items_.erase(it);
  NeedUpdate();
  return true;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

int CContainerUI::GetItemIndex(const CControlUI* control) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (items_[static_cast<size_t>(i)].get() == control) return i;
  }
  return -1;
}

// A plain container hides no child on its own; CControlUI::IsShown asks this at each level, so an
// override can hide pages.
bool CContainerUI::IsChildShown(const CControlUI* /*child*/) const { return true; }

UIRect CContainerUI::InnerRect(const UIRect& rect) const {
  return UIRect{rect.left + inset_.left, rect.top + inset_.top, rect.right - inset_.right,
                rect.bottom - inset_.bottom};
}

// The right and bottom of a float position hold a width and height, not edges. With inner left 10
// and right 210, a position of left 20 and width 0 gives x = 30 and a width of 180, ending at 210.
// An offset beyond the far edge gives a size of 0, not a negative one.
UIRect CContainerUI::FloatRect(const CControlUI* child, const UIRect& inner) {
  const UIRect& p = child->GetFloatPos();
  const int x = inner.left + p.left;
  const int y = inner.top + p.top;
  const int w = p.right > 0 ? p.right : std::max(0, inner.right - x);
  const int h = p.bottom > 0 ? p.bottom : std::max(0, inner.bottom - y);
  return UIRect{x, y, x + w, y + h};
}

void CContainerUI::SetPos(const UIRect& rect) {
  CControlUI::SetPos(rect);
  const UIRect inner = InnerRect(rect);
  const bool vertical = layout_ == Layout::kVertical;

  if (layout_ == Layout::kAbsolute) {
    for (auto& item : items_) {
      if (item->IsFloat()) {
        item->SetPos(FloatRect(item.get(), inner));
      } else {
        // The child fills the inner area less its padding; a fixed size then replaces the far
        // edge, measured from the near one.
        const UIRect& m = item->GetPadding();
        UIRect r{inner.left + m.left, inner.top + m.top, inner.right - m.right,
                 inner.bottom - m.bottom};
        if (item->GetFixedWidth() > 0) r.right = r.left + item->GetFixedWidth();
        if (item->GetFixedHeight() > 0) r.bottom = r.top + item->GetFixedHeight();
        item->SetPos(r);
      }
    }
    return;
  }

  // Stacked: fixed sizes first, then the rest shared by the children without one.
  const int available = vertical ? inner.height() : inner.width();
  int fixedTotal = 0;
  int autoCount = 0;
  int shown = 0;
  for (auto& item : items_) {
    // The placing loop below must leave out the same children, or the shares would not match the
    // room actually used.
    if (!item->IsVisible() || item->IsFloat()) continue;
    const UIRect& m = item->GetPadding();
    const int fixed = vertical ? item->GetFixedHeight() : item->GetFixedWidth();
    fixedTotal += (vertical ? m.top + m.bottom : m.left + m.right) + fixed;
    if (fixed == 0) ++autoCount;
    ++shown;
  }
  // Gaps lie only between shown children, so there is one fewer than there are children.
  if (shown > 1) fixedTotal += childPadding_ * (shown - 1);
  // With 300 available, a gap of 10, no padding and three children of which one is fixed at 60, 60
  // + 20 is taken and each of the other two gets 220 / 2 = 110. Division drops any remainder,
  // which stays unused at the end. When the fixed sizes overflow the room, the share is 0.
  const int share = autoCount > 0 ? std::max(0, available - fixedTotal) / autoCount : 0;
  int cursor = vertical ? inner.top : inner.left;
  for (auto& item : items_) {
    // Floating children are placed even while hidden, and they do not move the cursor.
    if (item->IsFloat()) {
      item->SetPos(FloatRect(item.get(), inner));
      continue;
    }
    if (!item->IsVisible()) continue;
    const UIRect& m = item->GetPadding();
    UIRect r;
    if (vertical) {
      const int h = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : share;
      r.top = cursor + m.top;
      r.bottom = r.top + h;
      r.left = inner.left + m.left;
      // Across the stacking direction nothing is shared: a child takes its fixed width or
      // stretches to the inner edge less its padding.
      r.right = item->GetFixedWidth() > 0 ? r.left + item->GetFixedWidth() : inner.right - m.right;
      // In the example above, stacked from 0 in the order auto, fixed, auto, the children span 0
      // to 110, 120 to 180 and 190 to 300.
      cursor = r.bottom + m.bottom + childPadding_;
    } else {
      const int w = item->GetFixedWidth() > 0 ? item->GetFixedWidth() : share;
      r.left = cursor + m.left;
      r.right = r.left + w;
      r.top = inner.top + m.top;
      r.bottom =
          item->GetFixedHeight() > 0 ? r.top + item->GetFixedHeight() : inner.bottom - m.bottom;
      cursor = r.right + m.right + childPadding_;
    }
    item->SetPos(r);
  }
}

bool CContainerUI::SetAttribute(const std::string& name, const std::string& value,
                                std::string& error) {
  if (name == "inset") {
    if (!ParseRect(value, inset_)) {
      error = "bad value \"" + value + "\" for attribute \"inset\" of " + GetClass();
      return false;
    }
    return true;
  }
  if (name == "childpadding") {
    if (!ParseInt(value, childPadding_) || childPadding_ < 0) {
      error = "bad value \"" + value + "\" for attribute \"childpadding\" of " + GetClass();
      return false;
    }
    return true;
  }
  // Names the container does not know go to the base class, which reports the unknown ones.
  return CControlUI::SetAttribute(name, value, error);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CContainerUI* parent) {
  CControlUI::SetManager(manager, parent);
  // Each child gets this container as its parent, not the parent passed in, so the chain that
  // IsShown climbs stays correct at every depth.
  for (auto& item : items_) item->SetManager(manager, this);
}

// Searches depth first, this container before its children, so with duplicate names the first in
// that order wins.
CControlUI* CContainerUI::FindControl(const std::string& name) {
  if (CControlUI* self = CControlUI::FindControl(name)) return self;
  for (auto& item : items_) {
    if (CControlUI* found = item->FindControl(name)) return found;
  }
  return nullptr;
}

CControlUI* CContainerUI::FindControlById(std::uint64_t id) {
  if (id == GetId()) return this;
  for (auto& item : items_) {
    if (CControlUI* found = item->FindControlById(id)) return found;
  }
  return nullptr;
}

}  // namespace telvane
