#include <windows.h>

#include "platform/PathRules.h"

namespace telvane {

bool PathRules::WindowsNames() {
  return true;
}

PathFault PathRules::Check(const std::string& path) {
  return CheckWindows(path);
}

// The system's own upper-casing (the invariant locale, as file systems compare names) of the
// wide form, with '\' as '/', back in UTF-8. A text that is not UTF-8 is folded in ASCII only.
std::string PathRules::SameFileKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, key.data(),
                                         static_cast<int>(key.size()), nullptr, 0);
  if (length > 0) {
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, key.data(), static_cast<int>(key.size()), wide.data(), length);
    std::wstring upper(wide.size(), L'\0');
    const int mapped = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length,
                                     upper.data(), length, nullptr, nullptr, 0);
    if (mapped == length) {
      const int bytes =
          WideCharToMultiByte(CP_UTF8, 0, upper.data(), length, nullptr, 0, nullptr, nullptr);
      if (bytes > 0) {
        std::string folded(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, upper.data(), length, folded.data(), bytes, nullptr,
                            nullptr);
        return folded;
      }
    }
  }
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

}  // namespace telvane
