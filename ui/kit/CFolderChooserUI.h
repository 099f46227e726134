// CFolderChooserUI: a modal folder chooser with a title. Returns true with the chosen path, or
// false when cancelled. Headless, it prints one line to standard error and answers "cancelled".
// Called off the UI thread, it runs on the UI thread.
#pragma once

#include <string>

#include "KitDefs.h"

namespace telvane {

class CFolderChooserUI {
 public:
  static bool Browse(HWND owner, const std::string& title, std::string& path);
};

}  // namespace telvane
