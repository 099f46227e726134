#include "tests/support/HostPath.h"

#include <windows.h>

#include "platform/WideText.h"

namespace telvane::test {

namespace {

// Wine's own conversions (kernel32 exports); absent on real Windows, where nothing converts.
// Both return a buffer from the process heap.
using ToUnixName = char*(__cdecl*)(const wchar_t*);
using ToDosName = wchar_t*(__cdecl*)(const char*);

template <typename Function>
Function WineExport(const char* name) {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  // Through a generic function pointer: converting FARPROC directly is a warning.
  const auto generic = reinterpret_cast<void (*)()>(GetProcAddress(kernel32, name));
  return reinterpret_cast<Function>(generic);
}

bool IsDrivePath(const std::string& path) {
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

bool WineToUnix(const std::string& path, std::string& unix_path) {
  static const ToUnixName convert = WineExport<ToUnixName>("wine_get_unix_file_name");
  if (convert == nullptr) return false;
  char* converted = convert(Utf8ToWide(path).c_str());
  if (converted == nullptr) return false;
  unix_path = converted;
  HeapFree(GetProcessHeap(), 0, converted);
  return true;
}

}  // namespace

bool HostPath::NeedsConversion(const std::string& path) {
  return IsDrivePath(path);
}

std::string HostPath::ToLinux(const std::string& path) {
  if (!IsDrivePath(path)) return path;
  std::string converted;
  if (WineToUnix(path, converted)) return converted;
  // Wine converts a path whose last part does not exist yet; for deeper new paths, convert the
  // folder and add the name.
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos || cut <= 2) return path;
  const std::string folder = ToLinux(path.substr(0, cut));
  if (folder == path.substr(0, cut)) return path;
  return folder + "/" + path.substr(cut + 1);
}

std::string HostPath::FromLinux(const std::string& path) {
  static const ToDosName convert = WineExport<ToDosName>("wine_get_dos_file_name");
  if (path.empty() || path[0] != '/' || convert == nullptr) return path;
  wchar_t* converted = convert(path.c_str());
  if (converted == nullptr) return path;
  std::wstring dos = converted;
  HeapFree(GetProcessHeap(), 0, converted);
  // Newer Wine answers in the "\\?\Z:\..." form; plain "Z:\..." suits every caller here.
  if (dos.size() > 6 && dos.compare(0, 4, L"\\\\?\\") == 0 && dos[5] == L':') dos.erase(0, 4);
  return WideToUtf8(dos);
}

}  // namespace telvane::test
