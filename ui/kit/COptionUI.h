// COptionUI: a button with a selected state (check box, or radio button when it has a group).
// A click sends "click", then toggles the selection (a grouped option becomes selected and the
// others of its group are cleared). Every change of the selected state sends "selectchanged"
// unless the caller asks for no notification.
#pragma once

#include "ui/kit/CButtonUI.h"

namespace telvane {

class COptionUI : public CButtonUI {
 public:
  std::string GetClass() const override { return "Option"; }
  bool Activate() override;

  bool IsSelected() const { return selected_; }
  void Selected(bool selected, bool triggerEvent = true);

  UIColor GetSelectedBkColor() const { return selectedBkColor_; }
  UIColor GetSelectedTextColor() const { return selectedTextColor_; }
  const std::string& GetStateImage() const override;

  bool SetAttribute(const std::string& name, const std::string& value,
                    std::string& error) override;
  void CollectImages(std::vector<std::string>& out) const override;

 private:
  bool selected_ = false;
  std::string group_;
  std::string selectedImage_;
  std::string selectedHotImage_;
  UIColor selectedBkColor_ = 0;
  UIColor selectedTextColor_ = 0;
};

}  // namespace telvane
