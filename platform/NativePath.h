// NativePath: how the installer's narrow path texts meet the file system. A narrow path is UTF-8
// text (on Windows a text that is not valid UTF-8 is read in the ANSI code page, the way the
// system's narrow file calls would read it). Separator() is the separator the installer writes
// between a folder and a name: '/' on Linux, '\' on Windows (which also accepts '/').
//   FromText(text)  the file-system path for a narrow path text (never throws)
//   ToText(path)    the narrow (UTF-8) text of a path; FromText(ToText(p)) names p again
//   ToWide(text)    the wide text of a narrow path, for interfaces that take wide paths (Linux:
//                   the UTF-8 text decoded, invalid bytes as U+FFFD; Windows: read as FromText
//                   does)
//   Open(text, mode)  std::fopen of the path a narrow text names (null with errno on failure)
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace telvane {

class NativePath {
 public:
  static char Separator();
  static std::filesystem::path FromText(const std::string& text);
  static std::string ToText(const std::filesystem::path& path);
  static std::wstring ToWide(const std::string& text);
  static std::FILE* Open(const std::string& text, const char* mode);
};

}  // namespace telvane
