// The registry on Windows: the system's own, always in its 32-bit view. The shipped installer is a
// 32-bit program, for which that view is the default; naming it keeps a 64-bit build of the same
// code reading and writing the very same keys. Names and text data cross in the ANSI code page
// (the A functions convert REG_SZ data to and from the stored wide text).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

constexpr REGSAM kView = KEY_WOW64_32KEY;

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegistryRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegistryRoot::CurrentUser:
      return HKEY_CURRENT_USER;
  }
  return nullptr;
}

const char* SubKeyOrRoot(const char* subKey) {
  return subKey != nullptr ? subKey : "";
}

// An empty value name and a null one both address the default value.
const char* ValueNameOrDefault(const char* valueName) {
  return valueName != nullptr && *valueName != '\0' ? valueName : nullptr;
}

// An open key, closed when the object goes.
class OpenKey {
 public:
  OpenKey(RegistryRoot root, const char* subKey, REGSAM access) {
    const HKEY base = RootKey(root);
    if (base == nullptr) return;
    if (RegOpenKeyExA(base, SubKeyOrRoot(subKey), 0, access | kView, &key_) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool RegReadValue(RegistryRoot root, const char* subKey, const char* valueName, void* buffer,
                  std::uint32_t bufferSize) {
  OpenKey key(root, subKey, KEY_READ);
  if (key.get() == nullptr) return false;
  const char* name = ValueNameOrDefault(valueName);
  if (buffer == nullptr) {
    return RegQueryValueExA(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }
  // The system leaves a too-small buffer in an undefined state; the caller's stays untouched.
  std::vector<BYTE> data(bufferSize > 0 ? bufferSize : 1);
  DWORD size = bufferSize;
  if (RegQueryValueExA(key.get(), name, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
    return false;
  if (size > bufferSize) return false;
  std::memcpy(buffer, data.data(), size);
  return true;
}

bool RegWriteValue(RegistryRoot root, const char* subKey, const char* valueName, std::uint32_t type,
                   const void* data, std::uint32_t size) {
  if (data == nullptr && size != 0) return false;
  // An empty text keeps its terminating zero, as the system stores one written whole.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && size == 0) {
    data = "";
    size = 1;
  }
  OpenKey key(root, subKey, KEY_WRITE);
  if (key.get() == nullptr) return false;
  return RegSetValueExA(key.get(), ValueNameOrDefault(valueName), 0, type,
                        static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool RegCreateKey(RegistryRoot root, const char* subKey) {
  const HKEY base = RootKey(root);
  if (base == nullptr) return false;
  HKEY key = nullptr;
  const LONG rc = RegCreateKeyExA(base, SubKeyOrRoot(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | kView, nullptr,
                                  &key, nullptr);
  if (rc != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::string RegistryLocation(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return TV_TEXT("HKEY_CLASSES_ROOT").str();
    case RegistryRoot::LocalMachine:
      return TV_TEXT("HKEY_LOCAL_MACHINE").str();
    case RegistryRoot::CurrentUser:
      return TV_TEXT("HKEY_CURRENT_USER").str();
  }
  return std::string();
}

}  // namespace telvane
