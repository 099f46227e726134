// KitDefs: the basic types and constants of the window kit - window handles, message parameters,
// the messages, window styles, show commands, message-box flags and answers, rectangles and
// colours. Handles are opaque numbers that are never reused within a process, so a stale handle
// is simply "no window".
#pragma once

#include <cstdint>

namespace telvane {

struct HWND__;
using HWND = HWND__*;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ULONG_PTR = std::uintptr_t;

// Messages.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
// Private messages of the kit (input from the view, foreground requests).
inline constexpr UINT WM_KIT_INPUT = 0xC101;
inline constexpr UINT WM_KIT_FOREGROUND = 0xC102;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;

// Message boxes.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The payload of WM_COPYDATA (lParam points at it for the duration of the message).
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  const void* lpData;
};

struct UIRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const UIRect&) const = default;
};

// A colour as 0xAARRGGBB; alpha 0 means "not set".
using UIColor = std::uint32_t;

// Text placement flags of a control.
inline constexpr unsigned DT_LEFT_ = 0x0;
inline constexpr unsigned DT_CENTER_ = 0x1;
inline constexpr unsigned DT_RIGHT_ = 0x2;
inline constexpr unsigned DT_TOP_ = 0x0;
inline constexpr unsigned DT_VCENTER_ = 0x4;
inline constexpr unsigned DT_BOTTOM_ = 0x8;

// Where the kit reads skin resources from.
enum UILIB_RESTYPE { UILIB_FILE = 1, UILIB_ZIP = 2 };

}  // namespace telvane
