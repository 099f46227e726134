// The icon resources of the module that holds this code (the installer program), found, loaded
// and locked through the system's resource functions. Loaded resources stay mapped for the life of
// the module, so the bytes need no release.
#include <windows.h>

#include <cstdint>

#include "platform/IconResource.h"
#include "platform/ModulePath.h"

namespace telvane {

namespace {

bool Find(int id, LPCWSTR type, ResourceBytes& out) {
  if (id <= 0 || id > 0xFFFF) return false;
  const auto module = static_cast<HMODULE>(const_cast<void*>(GetOwnModule()));
  if (module == nullptr) return false;
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (info == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, info);
  if (loaded == nullptr) return false;
  const void* data = LockResource(loaded);
  const DWORD size = SizeofResource(module, info);
  if (data == nullptr || size == 0) return false;
  out.data = static_cast<const std::uint8_t*>(data);
  out.size = size;
  return true;
}

}  // namespace

bool FindIconGroupResource(int id, ResourceBytes& out) {
  return Find(id, MAKEINTRESOURCEW(14), out);  // RT_GROUP_ICON
}

bool FindIconImageResource(int id, ResourceBytes& out) {
  return Find(id, MAKEINTRESOURCEW(3), out);  // RT_ICON
}

}  // namespace telvane
