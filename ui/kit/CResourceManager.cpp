/*
 * Loads fonts and colours from an XML description into tables that are looked up by font number or
 * colour name. LoadResource builds a complete new set in local variables and installs it under the
 * mutex after the whole document has parsed, so a failed load leaves the previous set in use and
 * changes just the error text. Font and colour lookups return copies taken under the same mutex,
 * so their results outlive a later load or Clear.
 */
#include "ui/kit/CResourceManager.h"

#include <tinyxml2.h>

#include <cstring>

#include "ui/kit/CControlUI.h"
#include "ui/kit/SkinArchive.h"

namespace telvane {

CResourceManager* CResourceManager::GetInstance() {
  // Created on the first call, which C++ makes thread-safe for a local static, and never deleted,
  // so it stays usable while other static objects are destroyed at exit.
  static CResourceManager* manager = new CResourceManager();
  return manager;
}

// The element must point to a tinyxml2::XMLElement. Attributes that are absent leave the font's
// fields as the caller set them, and on failure the outputs may be partly filled, so the caller
// must then ignore them.
bool CResourceManager::ParseFontElement(const void* element, int& id, UIFont& font,
                                        bool& isDefault, std::string& error) {
  const auto* e = static_cast<const tinyxml2::XMLElement*>(element);
  isDefault = false;
  id = -1;
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
    const std::string name = a->Name();
    const std::string value = a->Value();
    bool ok = true;
    if (name == "id") ok = CControlUI::ParseInt(value, id) && id >= 0;
    else if (name == "name") font.family = value;
    else if (name == "size") ok = CControlUI::ParseInt(value, font.size) && font.size > 0;
    else if (name == "bold") ok = CControlUI::ParseBool(value, font.bold);
    else if (name == "italic") ok = CControlUI::ParseBool(value, font.italic);
    else if (name == "underline") ok = CControlUI::ParseBool(value, font.underline);
    else if (name == "default") ok = CControlUI::ParseBool(value, isDefault);
    else {
      error = "unknown attribute \"" + name + "\" of Font (line " +
              std::to_string(e->GetLineNum()) + ")";
      return false;
    }
    if (!ok) {
      error = "bad value \"" + value + "\" for attribute \"" + name + "\" of Font (line " +
              std::to_string(e->GetLineNum()) + ")";
      return false;
    }
  }
  // The -1 set at the start survives when there is no id attribute; a negative id was already
  // refused in the loop.
  if (id < 0) {
    error = "Font without id (line " + std::to_string(e->GetLineNum()) + ")";
    return false;
  }
  return true;
}

bool CResourceManager::LoadResource(const std::string& name, const char* /*type*/) {
  std::string data;
  std::string error;
  std::map<int, UIFont> fonts;
  std::map<std::string, UIColor> colors;
  std::optional<UIFont> defaultFont;
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* root = nullptr;
  if (!SkinArchive::Instance().Read(name, data, error)) {
    // reported below
  } else if (doc.Parse(data.data(), data.size()) != tinyxml2::XML_SUCCESS) {
    error = name + ": " + (doc.ErrorStr() != nullptr ? doc.ErrorStr() : "not XML");
  } else if ((root = doc.RootElement()) == nullptr || std::strcmp(root->Name(), "Resource") != 0) {
    error = name + ": the root element must be <Resource>";
  } else {
    // Stops at the first error, because a failing branch fills the error text that the loop
    // condition checks.
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr && error.empty();
         e = e->NextSiblingElement()) {
      const std::string tag = e->Name();
      if (tag == "Font") {
        int id = -1;
        UIFont font;
        bool isDefault = false;
        if (ParseFontElement(e, id, font, isDefault, error)) {
          // A repeated id replaces the earlier font, and the last font marked default wins.
          fonts[id] = font;
          if (isDefault) defaultFont = font;
        }
      } else if (tag == "Color") {
        const char* colorName = e->Attribute("name");
        const char* value = e->Attribute("value");
        UIColor color = 0;
        if (colorName == nullptr || value == nullptr || !CControlUI::ParseColor(value, color)) {
          error = name + ": bad Color (line " + std::to_string(e->GetLineNum()) + ")";
        } else {
          colors[colorName] = color;
        }
      } else {
        error = name + ": unknown element <" + tag + "> (line " +
                std::to_string(e->GetLineNum()) + ")";
      }
    }
  }
  // Parsing is done by now, so readers are blocked just for the swap. A successful load also
  // clears an earlier error.
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = error;
  if (!error.empty()) return false;
  fonts_ = std::move(fonts);
  colors_ = std::move(colors);
  defaultFont_ = defaultFont;
  return true;
}

void CResourceManager::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  fonts_.clear();
  colors_.clear();
  defaultFont_.reset();
  error_.clear();
}

std::optional<UIFont> CResourceManager::GetFont(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = fonts_.find(id);
  if (it == fonts_.end()) return std::nullopt;
  return it->second;
}

UIFont CResourceManager::GetDefaultFont() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return defaultFont_.value_or(UIFont{});
}

std::optional<UIColor> CResourceManager::GetColor(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = colors_.find(name);
  if (it == colors_.end()) return std::nullopt;
  return it->second;
}

}  // namespace telvane
