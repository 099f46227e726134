// The GTK dialogs: a GtkMessageDialog and a folder-selecting GtkFileChooserDialog, each modal over
// the owner's GTK window and run by the kit's loop until answered.
#include "ui/kit/NativeDialogs.h"

#include <gtk/gtk.h>

#include "ui/kit/CWindowWnd.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/gtk/GtkWindowView.h"

namespace telvane {

namespace {

// The answer of a dialog run by the kit's loop.
struct DialogState {
  bool done = false;
  // GTK_RESPONSE_NONE matches no case that the callers test for, so an unanswered state takes the
  // fallback in ShowMessage and counts as no folder in ChooseFolder.
  int response = GTK_RESPONSE_NONE;
};

// Only stores the answer, which ends the caller's RunUntil; the dialog is left alone because
// ChooseFolder still reads the selection from it afterwards.
void OnResponse(GtkDialog* /*dialog*/, gint response, gpointer data) {
  auto* state = static_cast<DialogState*>(data);
  state->done = true;
  state->response = response;
}

}  // namespace

int NativeDialogs::ShowMessage(HWND owner, const std::string& text, const std::string& caption,
                               UINT type) {
  // The low four bits pick the buttons and the next four the icon. For example, 0x134 splits into
  // MB_YESNO (4), MB_ICONWARNING (0x30) and MB_DEFBUTTON2 (0x100), giving a warning with No as its
  // default.
  const UINT buttons = type & 0xF;
  KitLoop& loop = KitLoop::Instance();
  GtkWindowView* ownerView = GtkWindowView::Of(owner);
  GtkMessageType kind = GTK_MESSAGE_INFO;
  switch (type & 0xF0) {
    case MB_ICONERROR: kind = GTK_MESSAGE_ERROR; break;
    case MB_ICONWARNING: kind = GTK_MESSAGE_WARNING; break;
    case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
    default: break;
  }
  // The text goes through "%s" so that a percent sign in it is not read as a format directive.
  // Button sets other than yes/no and OK/cancel get a single OK.
  GtkWidget* dialog = gtk_message_dialog_new(
      ownerView != nullptr ? ownerView->NativeWindow() : nullptr, GTK_DIALOG_MODAL, kind,
      buttons == MB_YESNO ? GTK_BUTTONS_YES_NO
                          : (buttons == MB_OKCANCEL ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK),
      "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  // MB_DEFBUTTON2 counts only where there is a second button; otherwise OK stays the default.
  gtk_dialog_set_default_response(
      GTK_DIALOG(dialog),
      buttons == MB_YESNO
          ? ((type & MB_DEFBUTTON2) ? GTK_RESPONSE_NO : GTK_RESPONSE_YES)
          : ((type & MB_DEFBUTTON2) && buttons == MB_OKCANCEL ? GTK_RESPONSE_CANCEL
                                                              : GTK_RESPONSE_OK));
  // The handler keeps this local's address, so the loop has to finish before the function returns.
  DialogState state;
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &state);
  CWindowWnd* ownerWnd = loop.FindWindow(owner);
  if (ownerWnd != nullptr) ownerWnd->EnableWindow(false);
  gtk_widget_show_all(dialog);
  loop.RunUntil([&state] { return state.done; });
  gtk_widget_destroy(dialog);
  // The owner is looked up again by handle, as work run by the loop may have removed it and left
  // ownerWnd dangling.
  if (CWindowWnd* again = loop.FindWindow(owner)) {
    again->EnableWindow(true);
    again->BringToFront();
  }
  // GTK_RESPONSE_CANCEL has no case of its own: with MB_OKCANCEL it reaches the default and
  // becomes IDCANCEL.
  switch (state.response) {
    case GTK_RESPONSE_OK: return IDOK;
    case GTK_RESPONSE_YES: return IDYES;
    case GTK_RESPONSE_NO: return IDNO;
    default: return buttons == MB_YESNO ? IDNO : (buttons == MB_OKCANCEL ? IDCANCEL : IDOK);
  }
}

// Returns true only when a folder was accepted and has a file name; otherwise path keeps the
// caller's value.
bool NativeDialogs::ChooseFolder(HWND owner, const std::string& title,
                                 const std::string& startFolder, std::string& path) {
  KitLoop& loop = KitLoop::Instance();
  GtkWindowView* ownerView = GtkWindowView::Of(owner);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), ownerView != nullptr ? ownerView->NativeWindow() : nullptr,
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "_Select",
      GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (!startFolder.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), startFolder.c_str());
  DialogState state;
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &state);
  if (CWindowWnd* ownerWnd = loop.FindWindow(owner)) ownerWnd->EnableWindow(false);
  gtk_widget_show_all(dialog);
  loop.RunUntil([&state] { return state.done; });
  bool chosen = false;
  if (state.response == GTK_RESPONSE_ACCEPT) {
    // The name is null when the selection has no local path. GTK hands over the string, so it is
    // freed once copied.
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

}  // namespace telvane
