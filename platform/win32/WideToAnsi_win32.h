// WideToAnsi: wide (UTF-16) text to the system's ANSI code page, the narrow text of the Windows
// layer; characters the code page lacks become its default character. Empty in, empty out.
#pragma once

#include <string>

namespace telvane {

std::string WideToAnsi(const std::wstring& text);

}  // namespace telvane
