#include <windows.h>

#include <climits>

#include "NativePath.h"
#include "WidePath.h"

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
  const std::wstring& wide = path.native();
  std::string out;
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return out;
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), needed, nullptr, nullptr);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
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
