// WidePath: the wide form of a narrow path for the wide file APIs. A path that is valid UTF-8 (as
// every name the engine handles is) is read as UTF-8, any other as text in the ANSI code page.
// ErrnoFromWin32 maps a system error code to the nearest errno value (EIO when none fits).
#pragma once

#include <string>

namespace telvane {

std::wstring WidePath(const std::string& path);
int ErrnoFromWin32(unsigned long error);

}  // namespace telvane
