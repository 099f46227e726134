// CContainerUI: a control holding other controls. It owns its children and lays them out:
// absolutely (each child by its "pos"), stacked top to bottom (vertical) or left to right
// (horizontal). Stacked children take their fixed width / height, or share what is left; hidden
// children take no room; a child with "pos" is placed absolutely in any container.
#pragma once

#include <memory>
#include <vector>

#include "ui/kit/CControlUI.h"

namespace telvane {

class CContainerUI : public CControlUI {
 public:
  enum class Layout { kAbsolute, kVertical, kHorizontal };

  explicit CContainerUI(Layout layout = Layout::kAbsolute);
  ~CContainerUI() override;

  std::string GetClass() const override { return "Container"; }

  // Takes ownership.
  bool Add(CControlUI* control);
  bool Remove(CControlUI* control);
  int GetCount() const { return static_cast<int>(items_.size()); }
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(const CControlUI* control) const;
  // Whether a visible child shows (a tab layout shows only its selected page).
  virtual bool IsChildShown(const CControlUI* child) const;


  void SetPos(const UIRect& rect) override;
  bool SetAttribute(const std::string& name, const std::string& value,
                    std::string& error) override;
  void SetManager(CPaintManagerUI* manager, CContainerUI* parent) override;
  CControlUI* FindControl(const std::string& name) override;
  CControlUI* FindControlById(std::uint64_t id) override;

 protected:
  UIRect InnerRect(const UIRect& rect) const;
  static UIRect FloatRect(const CControlUI* child, const UIRect& inner);

 private:
  Layout layout_;
  std::vector<std::unique_ptr<CControlUI>> items_;
  UIRect inset_;
  int childPadding_ = 0;
};

}  // namespace telvane
