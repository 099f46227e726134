#include <windows.h>

#include "platform/NativePath.h"
#include "platform/WideText.h"
#include "platform/win32/WidePath.h"

namespace telvane {

char NativePath::Separator() {
  return '\\';
}

// The wide form decides: libstdc++ would read a narrow text as Latin-1 here, not as UTF-8 or the
// ANSI code page.
std::filesystem::path NativePath::FromText(const std::string& text) {
  return std::filesystem::path(WidePath(text));
}

std::string NativePath::ToText(const std::filesystem::path& path) {
  return WideToUtf8(path.native());
}

std::wstring NativePath::ToWide(const std::string& text) {
  return WidePath(text);
}

std::FILE* NativePath::Open(const std::string& text, const char* mode) {
  std::wstring wideMode;
  for (const char* c = mode; *c != '\0'; ++c) wideMode.push_back(static_cast<wchar_t>(*c));
  return _wfopen(WidePath(text).c_str(), wideMode.c_str());
}

}  // namespace telvane
