// CFolderChooserUI: a modal folder chooser with a title. It opens on startFolder, or on its
// nearest existing parent when that folder does not exist (an empty or wholly missing absolute
// folder leaves the chooser's own start). Returns true with the chosen path, or false when
// cancelled. Headless, it prints one line to standard error and answers "cancelled". Called off
// the UI thread, it runs on the UI thread.
#pragma once

#include <string>

#include "ui/kit/KitDefs.h"

namespace telvane {

class CFolderChooserUI {
 public:
  static bool Browse(HWND owner, const std::string& title, const std::string& startFolder,
                     std::string& path);
  // The folder the chooser opens on for startFolder: itself or its nearest existing parent
  // folder; empty when there is none.
  static std::string StartingFolder(const std::string& startFolder);
};

}  // namespace telvane
