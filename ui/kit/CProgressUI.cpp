/*
 * Keeps the value within the range when either is changed through the setters, and reads range,
 * value, colour and image from layout attributes, passing names it doesn't know to the base
 * control.
 */
#include "ui/kit/CProgressUI.h"

namespace telvane {

bool CProgressUI::SetRange(int minValue, int maxValue) {
  if (maxValue <= minValue) return false;
  min_ = minValue;
  max_ = maxValue;
  // Narrowing the range moves the value to the nearer end: with a value of 80, a new range of 0 to
  // 50 makes it 50.
  if (value_ < min_) value_ = min_;
  if (value_ > max_) value_ = max_;
  Invalidate();
  return true;
}

bool CProgressUI::SetValue(int value) {
  if (value < min_ || value > max_) return false;
  // Setting the current value again succeeds without calling Invalidate.
  if (value_ != value) {
    value_ = value;
    Invalidate();
  }
  return true;
}

bool CProgressUI::SetAttribute(const std::string& name, const std::string& value,
                               std::string& error) {
  bool ok = true;
  if (name == "min") {
    ok = ParseInt(value, min_);
  } else if (name == "max") {
    ok = ParseInt(value, max_);
  } else if (name == "value") {
    ok = ParseInt(value, value_);
  } else if (name == "forecolor") {
    ok = ParseColor(value, foreColor_);
  } else if (name == "foreimage") {
    foreImage_ = value;
  } else {
    return CControlUI::SetAttribute(name, value, error);
  }
  if (!ok) {
    error = "bad value \"" + value + "\" for attribute \"" + name + "\" of Progress";
    return false;
  }
  return true;
}

void CProgressUI::CollectImages(std::vector<std::string>& out) const {
  CControlUI::CollectImages(out);
  if (!foreImage_.empty()) out.push_back(foreImage_);
}

}  // namespace telvane
