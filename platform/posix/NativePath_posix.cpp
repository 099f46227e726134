#include "platform/NativePath.h"

#include "platform/WideText.h"

namespace telvane {

// Linux paths are bytes; the text is the path.
char NativePath::Separator() {
  return '/';
}

std::filesystem::path NativePath::FromText(const std::string& text) {
  return std::filesystem::path(text);
}

std::string NativePath::ToText(const std::filesystem::path& path) {
  return path.native();
}

std::wstring NativePath::ToWide(const std::string& text) {
  return Utf8ToWide(text);
}

std::FILE* NativePath::Open(const std::string& text, const char* mode) {
  return std::fopen(text.c_str(), mode);
}

}  // namespace telvane
