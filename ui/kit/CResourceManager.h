// CResourceManager: the skin's shared resources, read once from the resource description file in
// the skin archive - fonts by number (one may be the default) and named colours that layouts use
// as "@name". Layouts can add fonts of their own that take precedence for their window.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ui/kit/KitDefs.h"
#include "ui/kit/UIFont.h"

namespace telvane {

class CResourceManager {
 public:
  static CResourceManager* GetInstance();

  // Reads the description file from the skin archive. type: reserved, pass null.
  bool LoadResource(const std::string& name, const char* type = nullptr);
  const std::string& GetLastError() const { return error_; }
  void Clear();

  std::optional<UIFont> GetFont(int id) const;
  UIFont GetDefaultFont() const;
  std::optional<UIColor> GetColor(const std::string& name) const;

  // Shared by the layout builder: one <Font> element's attributes.
  static bool ParseFontElement(const void* element, int& id, UIFont& font, bool& isDefault,
                               std::string& error);

 private:
  CResourceManager() = default;

  mutable std::mutex mutex_;
  std::map<int, UIFont> fonts_;
  std::map<std::string, UIColor> colors_;
  std::optional<UIFont> defaultFont_;
  std::string error_;
};

}  // namespace telvane
