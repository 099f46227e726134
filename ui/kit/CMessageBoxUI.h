// CMessageBoxUI: a modal message box (text, caption, buttons and icon by MB_* flags) over an
// optional owner, which is disabled while it is open. Returns IDOK, IDCANCEL, IDYES or IDNO.
// Headless, it prints one line to standard error and answers with its default button (the
// first, or the second with MB_DEFBUTTON2). Called off the UI thread, it runs on the UI thread.
#pragma once

#include <string>

#include "ui/kit/KitDefs.h"

namespace telvane {

class CMessageBoxUI {
 public:
  static int Show(HWND owner, const std::string& text, const std::string& caption, UINT type);
  // The answer a headless box gives for these flags.
  static int DefaultAnswer(UINT type);
};

}  // namespace telvane
