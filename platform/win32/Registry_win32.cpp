// The registry on Windows: the system's own, always in its 32-bit view. The shipped installer is a
// 32-bit program, for which that view is the default; naming it keeps a 64-bit build of the same
// code reading and writing the very same keys. Names and text data are UTF-8 here and cross as
// UTF-16 through the wide functions, so any name is kept whatever the ANSI code page; a text that
// is not valid UTF-8 is read in the ANSI code page, as the narrow functions would read it.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/ScrambledLiteral.h"
#include "platform/WideText.h"
#include "platform/win32/WidePath.h"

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

std::wstring SubKeyOrRoot(const char* subKey) {
  return subKey != nullptr ? WidePath(subKey) : std::wstring();
}

// An empty value name and a null one both address the default value (null when it does).
const wchar_t* ValueNameOrDefault(const char* valueName, std::wstring& wide) {
  if (valueName == nullptr || *valueName == '\0') return nullptr;
  wide = WidePath(valueName);
  return wide.c_str();
}

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Text data as the system stores it: the UTF-16 form of the bytes, their zeros included.
std::vector<BYTE> StoredText(const void* data, std::uint32_t size) {
  const std::wstring wide = WidePath(std::string(static_cast<const char*>(data), size));
  const auto* bytes = reinterpret_cast<const BYTE*>(wide.data());
  return std::vector<BYTE>(bytes, bytes + wide.size() * sizeof(wchar_t));
}

// Stored text data back in UTF-8, zeros included; an odd last byte is dropped.
std::string ReadableText(const std::vector<BYTE>& data, DWORD size) {
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
  return WideToUtf8(wide);
}

// An open key, closed when the object goes.
class OpenKey {
 public:
  OpenKey(RegistryRoot root, const char* subKey, REGSAM access) {
    const HKEY base = RootKey(root);
    if (base == nullptr) return;
    if (RegOpenKeyExW(base, SubKeyOrRoot(subKey).c_str(), 0, access | kView, &key_) !=
        ERROR_SUCCESS)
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
  std::wstring wideName;
  const wchar_t* name = ValueNameOrDefault(valueName, wideName);
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  if (buffer == nullptr) return true;
  // Read whole into a buffer of our own: the caller's stays untouched unless the data fits.
  std::vector<BYTE> data(size > 0 ? size : 1);
  for (;;) {
    DWORD got = static_cast<DWORD>(data.size());
    const LONG rc = RegQueryValueExW(key.get(), name, nullptr, &type, data.data(), &got);
    if (rc == ERROR_MORE_DATA) {
      data.resize(got > data.size() ? got : data.size() * 2);
      continue;
    }
    if (rc != ERROR_SUCCESS) return false;
    size = got;
    break;
  }
  if (IsText(type)) {
    const std::string text = ReadableText(data, size);
    if (text.size() > bufferSize) return false;
    std::memcpy(buffer, text.data(), text.size());
    return true;
  }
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
  std::wstring wideName;
  const wchar_t* name = ValueNameOrDefault(valueName, wideName);
  if (IsText(type)) {
    const std::vector<BYTE> stored = StoredText(data, size);
    return RegSetValueExW(key.get(), name, 0, type, stored.data(),
                          static_cast<DWORD>(stored.size())) == ERROR_SUCCESS;
  }
  return RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

bool RegCreateKey(RegistryRoot root, const char* subKey) {
  const HKEY base = RootKey(root);
  if (base == nullptr) return false;
  HKEY key = nullptr;
  const LONG rc = RegCreateKeyExW(base, SubKeyOrRoot(subKey).c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE,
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
