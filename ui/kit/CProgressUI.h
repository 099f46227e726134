// CProgressUI: a progress bar with a range (min, max; 0 to 100 unless the layout says otherwise)
// and a value. A value outside the range is ignored and leaves the bar as it was.
#pragma once

#include "ui/kit/CControlUI.h"

namespace telvane {

class CProgressUI : public CControlUI {
 public:
  std::string GetClass() const override { return "Progress"; }

  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  int GetValue() const { return value_; }
  // False (and no change) when max is not above min.
  bool SetRange(int minValue, int maxValue);
  void SetMinValue(int minValue) { SetRange(minValue, max_); }
  void SetMaxValue(int maxValue) { SetRange(min_, maxValue); }
  // False (and no change) for a value outside the range.
  bool SetValue(int value);

  UIColor GetForeColor() const { return foreColor_; }
  const std::string& GetForeImage() const { return foreImage_; }

  bool SetAttribute(const std::string& name, const std::string& value,
                    std::string& error) override;
  void CollectImages(std::vector<std::string>& out) const override;

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  UIColor foreColor_ = 0;
  std::string foreImage_;
};

}  // namespace telvane
