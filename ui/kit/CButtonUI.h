// CButtonUI: a clickable control. A click on a shown, enabled button sends "click". It draws the
// image of its state (normal, hot, pushed, disabled) and may change colours when hot or pushed.
#pragma once

#include "ui/kit/CControlUI.h"

namespace telvane {

class CButtonUI : public CControlUI {
 public:
  std::string GetClass() const override { return "Button"; }
  bool IsInteractive() const override { return true; }
  bool Activate() override;

  UIColor GetHotBkColor() const { return hotBkColor_; }
  UIColor GetPushedBkColor() const { return pushedBkColor_; }
  UIColor GetHotTextColor() const { return hotTextColor_; }
  // The image for the current state, falling back to the normal image.
  virtual const std::string& GetStateImage() const;

  bool SetAttribute(const std::string& name, const std::string& value,
                    std::string& error) override;
  void CollectImages(std::vector<std::string>& out) const override;

 private:
  std::string normalImage_;
  std::string hotImage_;
  std::string pushedImage_;
  std::string disabledImage_;
  UIColor hotBkColor_ = 0;
  UIColor pushedBkColor_ = 0;
  UIColor hotTextColor_ = 0;
};

}  // namespace telvane
