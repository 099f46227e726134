// The machine's identifier that Windows keeps in the registry (a GUID made at setup), read from
// the 64-bit view so a 32-bit program sees the same value as every other program.
#include <windows.h>

#include <string>

#include "platform/MachineId.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

std::string ReadMachineId() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, TV_TEXT("SOFTWARE\\Microsoft\\Cryptography").c_str(), 0,
                    KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return std::string();
  }
  const auto valueName = TV_TEXT("MachineGuid");
  DWORD type = 0;
  DWORD size = 0;
  std::string value;
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size > 0 && size <= 4096) {
    value.assign(size, '\0');
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      value.clear();
    }
    value.resize(std::min<std::size_t>(value.size(), size));
  }
  RegCloseKey(key);
  const std::size_t end = value.find('\0');
  if (end != std::string::npos) value.resize(end);
  const char* blanks = " \t\r\n";
  const std::size_t first = value.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const std::size_t last = value.find_last_not_of(blanks);
  return value.substr(first, last - first + 1);
}

}  // namespace telvane
