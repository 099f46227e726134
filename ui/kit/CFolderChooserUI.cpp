/*
 * Opens the folder chooser on the UI thread and works out which folder it starts in. Browse goes
 * straight to BrowseOnUIThread or passes it through the loop, and a display is needed before any
 * native dialog opens.
 */
#include "ui/kit/CFolderChooserUI.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ui/kit/KitDisplay.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/NativeDialogs.h"

namespace telvane {

namespace {

bool BrowseOnUIThread(HWND owner, const std::string& title, const std::string& startFolder,
                      std::string& path) {
  if (!KitDisplay::HasDisplay()) {
    std::fprintf(stderr, "[%s] folder chooser -> cancelled\n", title.c_str());
    std::fflush(stderr);
    return false;
  }
  return NativeDialogs::ChooseFolder(owner, title, CFolderChooserUI::StartingFolder(startFolder),
                                    path);
}

}  // namespace

std::string CFolderChooserUI::StartingFolder(const std::string& startFolder) {
  if (startFolder.empty()) return std::string();
  std::filesystem::path folder(startFolder);
  // Trailing separators name the same folder.
  while (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path() &&
         folder.parent_path() != folder) {
    // A path ending in a separator has no filename part, so "/home/user/" becomes "/home/user"
    // here.
    folder = folder.parent_path();
  }
  for (;;) {
    std::error_code ec;
    // The error_code form does not throw on a failed query; such a folder counts as absent and the
    // search moves up.
    if (std::filesystem::is_directory(folder, ec)) return folder.string();
    std::filesystem::path parent = folder.parent_path();
    // A relative path runs out at an empty parent ("a/b", "a", then nothing), and a root is its
    // own parent; both end the loop.
    if (parent.empty() || parent == folder) return std::string();
    folder = std::move(parent);
  }
}

bool CFolderChooserUI::Browse(HWND owner, const std::string& title, const std::string& startFolder,
                              std::string& path) {
  KitLoop& loop = KitLoop::Instance();
  loop.BindToCurrentThread();
  if (loop.IsUIThread()) return BrowseOnUIThread(owner, title, startFolder, path);
  bool chosen = false;
  std::string result;
  // The choice lands in a local first, so path stays unchanged on a cancel or if the call never
  // runs.
  loop.Invoke([&] { chosen = BrowseOnUIThread(owner, title, startFolder, result); });
  if (chosen) path = result;
  return chosen;
}

}  // namespace telvane
