/*
 * Shows a message box on the UI thread, or answers for the user when there is no display. Show
 * picks the thread, ShowOnUIThread picks between the dialog and the printed line, and
 * DefaultAnswer supplies the reply for the headless case.
 */
#include "ui/kit/CMessageBoxUI.h"

#include <cstdio>

#include "ui/kit/KitDisplay.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/NativeDialogs.h"

namespace telvane {

namespace {

// Keeps a headless message on one output line; "\r\n" turns into two spaces.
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

int ShowOnUIThread(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  if (!KitDisplay::HasDisplay()) {
    const int answer = CMessageBoxUI::DefaultAnswer(type);
    std::fprintf(stderr, "[%s] %s -> %s\n", OneLine(caption).c_str(), OneLine(text).c_str(),
                 AnswerName(answer));
    std::fflush(stderr);
    return answer;
  }
  return NativeDialogs::ShowMessage(owner, text, caption, type);
}

}  // namespace

int CMessageBoxUI::DefaultAnswer(UINT type) {
  // The low four bits select the button set. MB_YESNO with MB_DEFBUTTON2 gives IDNO, and without
  // it IDYES; sets not tested here give IDOK.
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
  // Starts as the default answer so that Show still returns a usable reply if the loop does not
  // run the call.
  int answer = DefaultAnswer(type);
  loop.Invoke([&] { answer = ShowOnUIThread(owner, text, caption, type); });
  return answer;
}

}  // namespace telvane
