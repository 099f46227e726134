// The version from ntdll's RtlGetVersion, which reports the running system as it is; the version
// functions of kernel32 report what the program's manifest declares itself compatible with.
#include <windows.h>

#include "platform/OsVersion.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

struct VersionRecord {  // RTL_OSVERSIONINFOW
  ULONG size;
  ULONG major;
  ULONG minor;
  ULONG build;
  ULONG platform;
  WCHAR servicePack[128];
};
static_assert(sizeof(VersionRecord) == 276);

using RtlGetVersionFn = LONG(WINAPI*)(VersionRecord*);

}  // namespace

bool GetOsVersion(OsVersion& version) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");  // in every process; not loaded here
  if (ntdll == nullptr) return false;
  const FARPROC address = GetProcAddress(ntdll, TV_TEXT("RtlGetVersion").c_str());
  if (address == nullptr) return false;
  const auto rtlGetVersion =
      reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(address));
  VersionRecord record{};
  record.size = sizeof record;
  if (rtlGetVersion(&record) != 0) return false;
  version.major = record.major;
  version.minor = record.minor;
  version.patch = record.build;
  return true;
}

}  // namespace telvane
