// CTabLayoutUI: a container of pages, each filling the whole container; only the selected page
// shows. Selecting a page sends the "tabselect" notification (wParam new, lParam old index).
#pragma once

#include "ui/kit/CContainerUI.h"

namespace telvane {

class CTabLayoutUI : public CContainerUI {
 public:
  std::string GetClass() const override { return "TabLayout"; }

  int GetCurSel() const { return selected_; }
  // False for an index outside the pages.
  bool SelectItem(int index);

  bool IsChildShown(const CControlUI* child) const override;
  void SetPos(const UIRect& rect) override;
  bool SetAttribute(const std::string& name, const std::string& value,
                    std::string& error) override;

 private:
  int selected_ = 0;
};

}  // namespace telvane
