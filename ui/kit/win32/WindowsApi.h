// WindowsApi: the system headers of the Win32 view (windows, shell, GDI+). Include it after the
// kit's own headers: the system's text-variant name macros that collide with members of the
// kit's classes (SendMessage, PostMessage, FindWindow, GetWindowText, SetWindowText) are removed
// again here, so the view calls the system's wide functions by their W names. In the files that
// include it, the kit's own types of the same names (HWND, UINT, ...) are the kit's; the system's
// are written with a leading ::.
#pragma once

#include <windows.h>
// Needed by GDI+ and absent from the lean <windows.h>.
#include <objidl.h>
#include <gdiplus.h>
#include <shlobj.h>
#include <shlwapi.h>

#undef SendMessage
#undef PostMessage
#undef FindWindow
#undef GetWindowText
#undef SetWindowText
