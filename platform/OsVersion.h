// OsVersion: the running operating system's version as three numbers.
//
// ParseOsRelease reads a release text such as "6.1.0-18-amd64" or "5.10" into major, minor and
// patch (missing parts are 0); false when it does not start with a number. GetOsVersion gives the
// running system's version and is false when the system does not tell it.
// Linux: the kernel's release (uname) through ParseOsRelease.
// Windows: major, minor and build number from ntdll's RtlGetVersion (which, unlike the kernel32
// version calls, is not bound by the program's compatibility manifest).
#pragma once

namespace telvane {

struct OsVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

bool ParseOsRelease(const char* release, OsVersion& version);
bool GetOsVersion(OsVersion& version);

}  // namespace telvane
