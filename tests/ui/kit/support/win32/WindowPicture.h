// WindowPicture (Windows test support): the client area of a window, of this process or another,
// as the desktop shows it now, saved as a PNG file through GDI+.
#pragma once

#include <string>

#include "ui/kit/win32/WindowsApi.h"

namespace telvane::test {

class WindowPicture {
 public:
  // Saves the picture; returns the number of distinct colours seen on a 3-pixel grid (a plain
  // fill gives one). `saved` tells whether the file was written.
  static int Save(::HWND hwnd, const std::wstring& path, bool& saved);
};

}  // namespace telvane::test
