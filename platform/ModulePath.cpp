#include "platform/ModulePath.h"

#include <cstring>
#include <string>

#include "platform/NativePath.h"

namespace telvane {

void GetModuleDirectory(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  const std::string path = GetModuleFilePath();
  const std::size_t slash = path.rfind(NativePath::Separator());
  if (slash == std::string::npos) return;
  const std::size_t length = slash + 1;  // keep the separator
  if (length >= size) return;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
}

}  // namespace telvane
