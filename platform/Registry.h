// Registry: typed values under hierarchical keys, in three roots (classes, machine, current user).
//
// Key paths use the backslash as separator ("Software\\Vendor\\App"); names of keys and values
// compare without regard to ASCII letter case and keep the case they were created with. A null or
// empty value name addresses the key's default value; an empty sub-key addresses the root itself.
//
// RegReadValue copies the stored bytes into the caller's buffer without terminating them; it fails
// when the key or value is missing or the data does not fit (the buffer is then left untouched). A
// null buffer only tests that the value exists. RegWriteValue needs an existing key and replaces
// the value in one atomic step; an empty text (kRegSz or kRegExpandSz with no data) is stored as
// Windows stores it, with its terminating zero, and reads back as one zero byte. RegCreateKey creates the key and any missing intermediate keys, and
// succeeds when the key exists afterwards. All functions are safe from any thread and process.
//
// On Windows these are the system's registry functions in the 32-bit registry view (the view of
// the shipped 32-bit installer, also taken by a 64-bit build); key and value names and text data
// (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are UTF-8 here and stored as the system's UTF-16, so any
// name survives whatever the ANSI code page (a text that is not valid UTF-8 is read in the ANSI
// code page); a text read back is UTF-8 and the buffer size counts its bytes. RegistryLocation
// names the root ("HKEY_LOCAL_MACHINE").
// On Linux the store is an SQLite database: the machine-wide roots (ClassesRoot, LocalMachine) live
// in <system root>/var/lib/telvane/registry.db, CurrentUser in $XDG_CONFIG_HOME (default ~/.config)
// /telvane/registry.db; the locations are resolved on every call. There is a single registry view,
// so the 32-bit/64-bit view selection has no meaning there.
#pragma once

#include <cstdint>
#include <string>

// <windows.h> defines RegCreateKey as a macro for its own function; this interface's name wins
// where both are seen (include <windows.h> first).
#ifdef RegCreateKey
#undef RegCreateKey
#endif

namespace telvane {

enum class RegistryRoot { ClassesRoot, LocalMachine, CurrentUser };  // HKCR, HKLM, HKCU

enum RegValueType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4
};

bool RegReadValue(RegistryRoot root, const char* subKey, const char* valueName /*null=default*/,
                  void* buffer, std::uint32_t bufferSize);
bool RegWriteValue(RegistryRoot root, const char* subKey, const char* valueName, std::uint32_t type,
                   const void* data, std::uint32_t size);
bool RegCreateKey(RegistryRoot root, const char* subKey);

// Where the values of a root are stored (a database file on Linux); for tests and tools.
std::string RegistryLocation(RegistryRoot root);

}  // namespace telvane
