// CSkinDialog: what the installer's two small dialogs share - their two text controls, looked up
// by fixed names when a text is set, and the way they are shown: created over the parent,
// centred, texts set, then run modally. The dialog deletes itself when its window is destroyed.
#pragma once

#include <string>

#include "ui/kit/WindowImplBase.h"

namespace telvane {

class CSkinDialog : public WindowImplBase {
 public:
  // An empty text leaves the layout's text; a missing control is skipped.
  void SetFirstText(const std::string& text);
  void SetSecondText(const std::string& text);

  // Creates the window over parent with the title, centres it, sets the texts and runs it
  // modally; returns the result of its Close (0 when closed any other way). The dialog object
  // must have been created with new; it is gone when this returns. Called off the UI thread, the
  // whole dialog runs on the UI thread and this thread waits for its result.
  static int RunModal(CSkinDialog* dialog, HWND parent, const std::string& title,
                      const std::string& first, const std::string& second);

 protected:
  void OnFinalMessage(HWND hwnd) override;

 private:
  void SetNamedText(const std::string& name, const std::string& text);
};

}  // namespace telvane
