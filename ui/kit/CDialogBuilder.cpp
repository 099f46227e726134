/*
 * Turns a layout text into a tree of controls. Create reads the text from the skin archive and
 * passes it to CreateFromText, which checks the Window element, reads its fonts and calls Build
 * for the root control; Build calls itself for nested elements. A failure at any depth sets error
 * and returns null up the chain, and smart pointers free what the failing calls still hold. Size
 * and caption reach the manager only once the root control is built.
 */
#include "ui/kit/CDialogBuilder.h"

#include <tinyxml2.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "ui/kit/CButtonUI.h"
#include "ui/kit/CContainerUI.h"
#include "ui/kit/CEditUI.h"
#include "ui/kit/CHorizontalLayoutUI.h"
#include "ui/kit/COptionUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CProgressUI.h"
#include "ui/kit/CResourceManager.h"
#include "ui/kit/CTabLayoutUI.h"
#include "ui/kit/CTextUI.h"
#include "ui/kit/CVerticalLayoutUI.h"
#include "ui/kit/SkinArchive.h"

namespace telvane {

namespace {

std::string Where(const std::string& file, const tinyxml2::XMLElement* e) {
  return file + " line " + std::to_string(e->GetLineNum());
}

// Resolves "@name" colour references of the resource description.
bool ResolveValue(const std::string& value, std::string& out) {
  // Text without a leading @, and a lone @, passes through unchanged. Build sends every control
  // attribute through here, so a longer value that starts with @ must name a known colour or the
  // build fails.
  if (value.size() < 2 || value[0] != '@') {
    out = value;
    return true;
  }
  auto color = CResourceManager::GetInstance()->GetColor(value.substr(1));
  if (!color) return false;
  char buffer[16];
  // The colour becomes text again so that SetAttribute can parse it like a literal one; 0x00102030
  // gives "#00102030", zero-padded, which fits the buffer with its terminator.
  std::snprintf(buffer, sizeof(buffer), "#%08X", static_cast<unsigned>(*color));
  out = buffer;
  return true;
}

CControlUI* Build(const tinyxml2::XMLElement* e, const std::string& file, std::string& error) {
  // Owned here until the release at the end, so each early return frees the half-built control.
  std::unique_ptr<CControlUI> control(CDialogBuilder::CreateControl(e->Name()));
  if (!control) {
    error = Where(file, e) + ": unknown control <" + std::string(e->Name()) + ">";
    return nullptr;
  }
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
    std::string value;
    std::string why;
    if (!ResolveValue(a->Value(), value)) {
      error = Where(file, e) + ": unknown colour " + a->Value();
      return nullptr;
    }
    if (!control->SetAttribute(a->Name(), value, why)) {
      error = Where(file, e) + ": " + why;
      return nullptr;
    }
  }
  // Done after the attribute loop, because attributes such as selectedimage supply the names.
  std::vector<std::string> images;
  control->CollectImages(images);
  for (const std::string& image : images) {
    if (!SkinArchive::Instance().Exists(image)) {
      error = Where(file, e) + ": image \"" + image + "\" is not in the skin";
      return nullptr;
    }
  }
  // Null for a control that is no container, which is an error only if the element has a child.
  auto* container = dynamic_cast<CContainerUI*>(control.get());
  for (const tinyxml2::XMLElement* child = e->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (container == nullptr) {
      error = Where(file, child) + ": <" + control->GetClass() + "> cannot hold controls";
      return nullptr;
    }
    CControlUI* built = Build(child, file, error);
    if (built == nullptr) return nullptr;
    container->Add(built);
  }
  // The page count is known only after the children are added. With three pages selectedid may be
  // at most 2; a TabLayout without pages skips the check.
  if (auto* tab = dynamic_cast<CTabLayoutUI*>(control.get())) {
    if (tab->GetCount() > 0 && tab->GetCurSel() >= tab->GetCount()) {
      error = Where(file, e) + ": selectedid is not a page of the TabLayout";
      return nullptr;
    }
  }
  // Checked after the attribute loop so that min, max and value may come in any order. Both ends
  // are allowed: 0 to 100 accepts 0 and 100, while equal min and max fail.
  if (auto* progress = dynamic_cast<CProgressUI*>(control.get())) {
    const int value = progress->GetValue();
    if (progress->GetMaxValue() <= progress->GetMinValue() || value < progress->GetMinValue() ||
        value > progress->GetMaxValue()) {
      error = Where(file, e) + ": Progress needs min < max and a value between them";
      return nullptr;
    }
  }
  return control.release();
}

}  // namespace

// Names match exactly, case included. Label and CheckBox are second names for Text and Option, so
// a CheckBox gives its class as Option in error messages.
CControlUI* CDialogBuilder::CreateControl(const std::string& element) {
  if (element == "Control") return new CControlUI();
  if (element == "Container") return new CContainerUI();
  if (element == "VerticalLayout") return new CVerticalLayoutUI();
  if (element == "HorizontalLayout") return new CHorizontalLayoutUI();
  if (element == "TabLayout") return new CTabLayoutUI();
  if (element == "Text" || element == "Label") return new CTextUI();
  if (element == "Button") return new CButtonUI();
  if (element == "Option" || element == "CheckBox") return new COptionUI();
  if (element == "Progress") return new CProgressUI();
  if (element == "Edit") return new CEditUI();
  return nullptr;
}

CControlUI* CDialogBuilder::Create(const std::string& file, CPaintManagerUI* manager,
                                   std::string& error) {
  std::string text;
  if (!SkinArchive::Instance().Read(file, text, error)) return nullptr;
  return CreateFromText(text, file, manager, error);
}

CControlUI* CDialogBuilder::CreateFromText(const std::string& text, const std::string& file,
                                           CPaintManagerUI* manager, std::string& error) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    error = file + ": " + (doc.ErrorStr() != nullptr ? doc.ErrorStr() : "not XML");
    return nullptr;
  }
  const tinyxml2::XMLElement* window = doc.RootElement();
  if (window == nullptr || std::string(window->Name()) != "Window") {
    error = file + ": the root element must be <Window>";
    return nullptr;
  }
  int width = 0;
  int height = 0;
  int caption = 0;
  for (const tinyxml2::XMLAttribute* a = window->FirstAttribute(); a != nullptr; a = a->Next()) {
    const std::string name = a->Name();
    bool ok = true;
    if (name == "size") {
      // A pair that parses must also be above zero on both sides. Without a size attribute the
      // manager gets 0 by 0.
      ok = CControlUI::ParsePair(a->Value(), width, height) && width > 0 && height > 0;
    } else if (name == "caption") {
      ok = CControlUI::ParseInt(a->Value(), caption) && caption >= 0;
    } else {
      error = Where(file, window) + ": unknown attribute \"" + name + "\" of Window";
      return nullptr;
    }
    if (!ok) {
      error = Where(file, window) + ": bad value \"" + a->Value() + "\" for \"" + name + "\"";
      return nullptr;
    }
  }
  std::unique_ptr<CControlUI> root;
  for (const tinyxml2::XMLElement* e = window->FirstChildElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    // Fonts may stand before or after the root control and do not count as one. Without a manager
    // they are still checked, then dropped.
    if (std::string(e->Name()) == "Font") {
      int id = -1;
      UIFont font;
      bool isDefault = false;
      std::string why;
      if (!CResourceManager::ParseFontElement(e, id, font, isDefault, why)) {
        error = file + ": " + why;
        return nullptr;
      }
      if (manager != nullptr) manager->AddFont(id, font, isDefault);
      continue;
    }
    if (root) {
      error = Where(file, e) + ": a Window holds one root control";
      return nullptr;
    }
    root.reset(Build(e, file, error));
    if (!root) return nullptr;
  }
  if (!root) {
    error = file + ": the Window has no control";
    return nullptr;
  }
  if (manager != nullptr) {
    manager->SetInitSize(width, height);
    manager->SetCaptionHeight(caption);
  }
  return root.release();
}

}  // namespace telvane
