// The Windows dialogs: MessageBoxW and the shell's folder chooser (SHBrowseForFolderW), each modal
// over the owner's system window. The system runs their modal loops; the kit's own work goes on
// meanwhile through the message pump (Win32MessagePump::ModalScope).
#include "ui/kit/NativeDialogs.h"

#include <climits>

#include "ui/kit/CWindowWnd.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/win32/Win32MessagePump.h"
#include "ui/kit/win32/Win32WindowView.h"
#include "ui/kit/win32/WindowsApi.h"

namespace telvane {

namespace {

std::wstring WideUtf8(const std::string& text) {
  std::wstring out;
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return out;
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), needed);
  return out;
}

std::string Utf8(const wchar_t* text) {
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return std::string();
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(needed - 1));
  return out;
}

::HWND NativeOwner(HWND owner) {
  Win32WindowView* view = Win32WindowView::Of(owner);
  return view != nullptr ? view->NativeWindow() : nullptr;
}

// The owner model is disabled while a dialog is open, then enabled and brought to the front.
class OwnerDisabled {
 public:
  explicit OwnerDisabled(HWND owner) : owner_(owner) {
    if (CWindowWnd* window = KitLoop::Instance().FindWindow(owner_)) window->EnableWindow(false);
  }
  ~OwnerDisabled() {
    if (CWindowWnd* window = KitLoop::Instance().FindWindow(owner_)) {
      window->EnableWindow(true);
      window->BringToFront();
    }
  }
  OwnerDisabled(const OwnerDisabled&) = delete;
  OwnerDisabled& operator=(const OwnerDisabled&) = delete;

 private:
  HWND owner_;
};

// COM for the shell's dialog, on this thread, for as long as the dialog runs.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  ::HRESULT result_;
};

int CALLBACK BrowseCallback(::HWND dialog, ::UINT message, ::LPARAM /*lParam*/, ::LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) {
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  }
  return 0;
}

}  // namespace

int NativeDialogs::ShowMessage(HWND owner, const std::string& text, const std::string& caption,
                               UINT type) {
  const ::HWND native = NativeOwner(owner);
  int answer = 0;
  {
    OwnerDisabled disabled(owner);
    Win32MessagePump::ModalScope modal;
    // The kit's MB_* flags and answers have the system's values.
    answer = MessageBoxW(native, WideUtf8(text).c_str(), WideUtf8(caption).c_str(),
                         static_cast<::UINT>(type) | MB_SETFOREGROUND);
  }
  switch (answer) {
    case IDOK:
    case IDCANCEL:
    case IDYES:
    case IDNO:
      return answer;
    default: {
      // The box could not be shown: the answer of closing it.
      const UINT buttons = type & 0xF;
      return buttons == MB_YESNO ? IDNO : (buttons == MB_OKCANCEL ? IDCANCEL : IDOK);
    }
  }
}

bool NativeDialogs::ChooseFolder(HWND owner, const std::string& title,
                                 const std::string& startFolder, std::string& path) {
  const std::wstring wideTitle = WideUtf8(title);
  const std::wstring start = WideUtf8(startFolder);
  ComApartment com;
  BROWSEINFOW info{};
  info.hwndOwner = NativeOwner(owner);
  info.lpszTitle = wideTitle.c_str();
  // Files are listed beside the folders, and may be chosen.
  info.ulFlags = BIF_BROWSEINCLUDEFILES;
  if (!start.empty()) {
    info.lpfn = &BrowseCallback;
    info.lParam = reinterpret_cast<::LPARAM>(start.c_str());
  }
  wchar_t displayName[MAX_PATH] = {};
  info.pszDisplayName = displayName;
  ::PIDLIST_ABSOLUTE chosen = nullptr;
  {
    OwnerDisabled disabled(owner);
    Win32MessagePump::ModalScope modal;
    chosen = SHBrowseForFolderW(&info);
  }
  if (chosen == nullptr) return false;
  wchar_t buffer[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListW(chosen, buffer) != FALSE && buffer[0] != L'\0';
  CoTaskMemFree(chosen);
  if (!ok) return false;
  path = Utf8(buffer);
  return !path.empty();
}

}  // namespace telvane
