#include "ui/kit/CFolderChooserUI.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ui/kit/CWindowWnd.h"
#include "ui/kit/GtkWindowView.h"
#include "ui/kit/KitDisplay.h"
#include "ui/kit/KitLoop.h"

namespace telvane {

namespace {

struct ChooserState {
  bool done = false;
  int response = GTK_RESPONSE_NONE;
};

void OnResponse(GtkDialog* /*dialog*/, gint response, gpointer data) {
  auto* state = static_cast<ChooserState*>(data);
  state->done = true;
  state->response = response;
}

bool BrowseOnUIThread(HWND owner, const std::string& title, const std::string& startFolder,
                      std::string& path) {
  if (!KitDisplay::HasDisplay()) {
    std::fprintf(stderr, "[%s] folder chooser -> cancelled\n", title.c_str());
    std::fflush(stderr);
    return false;
  }
  KitLoop& loop = KitLoop::Instance();
  GtkWindowView* ownerView = GtkWindowView::Of(owner);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), ownerView != nullptr ? ownerView->NativeWindow() : nullptr,
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "_Select",
      GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  const std::string folder = CFolderChooserUI::StartingFolder(startFolder);
  if (!folder.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
  ChooserState state;
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &state);
  if (CWindowWnd* ownerWnd = loop.FindWindow(owner)) ownerWnd->EnableWindow(false);
  gtk_widget_show_all(dialog);
  loop.RunUntil([&state] { return state.done; });
  bool chosen = false;
  if (state.response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = file;
      chosen = true;
      g_free(file);
    }
  }
  gtk_widget_destroy(dialog);
  if (CWindowWnd* again = loop.FindWindow(owner)) {
    again->EnableWindow(true);
    again->BringToFront();
  }
  return chosen;
}

}  // namespace

std::string CFolderChooserUI::StartingFolder(const std::string& startFolder) {
  if (startFolder.empty()) return std::string();
  std::filesystem::path folder(startFolder);
  // Trailing separators name the same folder.
  while (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path() &&
         folder.parent_path() != folder) {
    folder = folder.parent_path();
  }
  for (;;) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return folder.string();
    std::filesystem::path parent = folder.parent_path();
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
  loop.Invoke([&] { chosen = BrowseOnUIThread(owner, title, startFolder, result); });
  if (chosen) path = result;
  return chosen;
}

}  // namespace telvane
