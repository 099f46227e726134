// The module holding this code: the allocation base of the memory region that holds a function of
// it is the module's handle, which names its file.
#include <windows.h>

#include <string>

#include "platform/ModulePath.h"
#include "platform/WideText.h"

namespace telvane {

namespace {

// The module file's full path as the system reports it (any length).
std::wstring ModuleFileWide(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD capacity = static_cast<DWORD>(path.size());
    const DWORD n = GetModuleFileNameW(module, path.data(), capacity);
    if (n == 0) return std::wstring();
    if (n < capacity) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return std::wstring();  // longer than any path can be
    path.resize(path.size() * 2);
  }
}

}  // namespace

const void* GetOwnModule() {
  static const void* const module = [] {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(&GetOwnModule), &info, sizeof info) == 0)
      return static_cast<const void*>(nullptr);
    return static_cast<const void*>(info.AllocationBase);
  }();
  return module;
}

std::string GetModuleFilePath() {
  static const std::string path = [] {
    const void* module = GetOwnModule();
    if (module == nullptr) return std::string();
    return WideToUtf8(ModuleFileWide(static_cast<HMODULE>(const_cast<void*>(module))));
  }();
  return path;
}

}  // namespace telvane
