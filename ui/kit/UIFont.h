// UIFont: a font named by a layout or the resource description (family, pixel size, style).
#pragma once

#include <string>

namespace telvane {

struct UIFont {
  std::string family = "WenQuanYi Micro Hei";
  int size = 14;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

}  // namespace telvane
