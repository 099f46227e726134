// NativeDialogs: the display's own modal dialogs - a message box and a folder chooser - shown over
// an owner window. UI thread only, and only while a display is present (the callers answer for a
// headless kit). The owner is disabled while a dialog is open, then enabled and brought to the
// front again. Each display implements these in its own folder (gtk/, win32/).
#pragma once

#include <string>

#include "ui/kit/KitDefs.h"

namespace telvane {

class NativeDialogs {
 public:
  // Buttons, icon and default button by MB_* flags; returns IDOK, IDCANCEL, IDYES or IDNO
  // (closing the box without a button answers Cancel, No, or OK for a box with only OK).
  static int ShowMessage(HWND owner, const std::string& text, const std::string& caption,
                         UINT type);
  // Opens on startFolder (an existing folder, or empty for the chooser's own start). True with
  // the chosen folder in path; false when cancelled.
  static bool ChooseFolder(HWND owner, const std::string& title, const std::string& startFolder,
                           std::string& path);
};

}  // namespace telvane
