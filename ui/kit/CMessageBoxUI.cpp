#include "ui/kit/CMessageBoxUI.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "ui/kit/CWindowWnd.h"
#include "ui/kit/GtkWindowView.h"
#include "ui/kit/KitDisplay.h"
#include "ui/kit/KitLoop.h"

namespace telvane {

namespace {

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

const char* AnswerName(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

struct BoxState {
  bool done = false;
  int response = GTK_RESPONSE_NONE;
};

void OnResponse(GtkDialog* /*dialog*/, gint response, gpointer data) {
  auto* state = static_cast<BoxState*>(data);
  state->done = true;
  state->response = response;
}

int ShowOnUIThread(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  const UINT buttons = type & 0xF;
  if (!KitDisplay::HasDisplay()) {
    const int answer = CMessageBoxUI::DefaultAnswer(type);
    std::fprintf(stderr, "[%s] %s -> %s\n", OneLine(caption).c_str(), OneLine(text).c_str(),
                 AnswerName(answer));
    std::fflush(stderr);
    return answer;
  }
  KitLoop& loop = KitLoop::Instance();
  GtkWindowView* ownerView = GtkWindowView::Of(owner);
  GtkMessageType kind = GTK_MESSAGE_INFO;
  switch (type & 0xF0) {
    case MB_ICONERROR: kind = GTK_MESSAGE_ERROR; break;
    case MB_ICONWARNING: kind = GTK_MESSAGE_WARNING; break;
    case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
    default: break;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      ownerView != nullptr ? ownerView->NativeWindow() : nullptr, GTK_DIALOG_MODAL, kind,
      buttons == MB_YESNO ? GTK_BUTTONS_YES_NO
                          : (buttons == MB_OKCANCEL ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK),
      "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_set_default_response(
      GTK_DIALOG(dialog),
      buttons == MB_YESNO
          ? ((type & MB_DEFBUTTON2) ? GTK_RESPONSE_NO : GTK_RESPONSE_YES)
          : ((type & MB_DEFBUTTON2) && buttons == MB_OKCANCEL ? GTK_RESPONSE_CANCEL
                                                              : GTK_RESPONSE_OK));
  BoxState state;
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &state);
  CWindowWnd* ownerWnd = loop.FindWindow(owner);
  if (ownerWnd != nullptr) ownerWnd->EnableWindow(false);
  gtk_widget_show_all(dialog);
  loop.RunUntil([&state] { return state.done; });
  gtk_widget_destroy(dialog);
  if (CWindowWnd* again = loop.FindWindow(owner)) {
    again->EnableWindow(true);
    again->BringToFront();
  }
  switch (state.response) {
    case GTK_RESPONSE_OK: return IDOK;
    case GTK_RESPONSE_YES: return IDYES;
    case GTK_RESPONSE_NO: return IDNO;
    default: return buttons == MB_YESNO ? IDNO : (buttons == MB_OKCANCEL ? IDCANCEL : IDOK);
  }
}

}  // namespace

int CMessageBoxUI::DefaultAnswer(UINT type) {
  const UINT buttons = type & 0xF;
  const bool second = (type & MB_DEFBUTTON2) != 0;
  if (buttons == MB_YESNO) return second ? IDNO : IDYES;
  if (buttons == MB_OKCANCEL) return second ? IDCANCEL : IDOK;
  return IDOK;
}

int CMessageBoxUI::Show(HWND owner, const std::string& text, const std::string& caption,
                        UINT type) {
  KitLoop& loop = KitLoop::Instance();
  loop.BindToCurrentThread();
  if (loop.IsUIThread()) return ShowOnUIThread(owner, text, caption, type);
  int answer = DefaultAnswer(type);
  loop.Invoke([&] { answer = ShowOnUIThread(owner, text, caption, type); });
  return answer;
}

}  // namespace telvane
