// CDialogBuilder: builds a window's controls from a layout file of the skin archive. The file is
// XML: a <Window> element (size, caption, optional <Font> elements) holding one root control;
// controls nest inside containers. Unknown elements or attributes, bad values, a missing image
// file, or more than one root control make the build fail with a reason naming the file and line.
#pragma once

#include <string>

namespace telvane {

class CControlUI;
class CPaintManagerUI;

class CDialogBuilder {
 public:
  // Returns the root control (owned by the caller until attached) or null with error set. Window
  // attributes and fonts go to the manager.
  CControlUI* Create(const std::string& file, CPaintManagerUI* manager, std::string& error);
  // The same from a layout text (file only names it in messages).
  CControlUI* CreateFromText(const std::string& text, const std::string& file,
                             CPaintManagerUI* manager, std::string& error);

  // A new control for a layout element name, or null for an unknown one.
  static CControlUI* CreateControl(const std::string& element);
};

}  // namespace telvane
