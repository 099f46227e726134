#include "CFolderChooserUI.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "CWindowWnd.h"
#include "GtkWindowView.h"
#include "KitDisplay.h"
#include "KitLoop.h"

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

bool BrowseOnUIThread(HWND owner, const std::string& title, std::string& path) {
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

bool CFolderChooserUI::Browse(HWND owner, const std::string& title, std::string& path) {
  KitLoop& loop = KitLoop::Instance();
  loop.BindToCurrentThread();
  if (loop.IsUIThread()) return BrowseOnUIThread(owner, title, path);
  bool chosen = false;
  std::string result;
  loop.Invoke([&] { chosen = BrowseOnUIThread(owner, title, result); });
  if (chosen) path = result;
  return chosen;
}

}  // namespace telvane
