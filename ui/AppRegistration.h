// AppRegistration: the completion's registry entries and marker file.
//
// WriteUrlProtocolEntries makes the application name a URL protocol below the classes root: the
// key's values (description, protocol marker, version, application name, the four file-name
// values, display and icon names) and the nested command key whose default value is the quoted
// client path, a blank and the quoted "%1". Nothing is written when the key cannot be created.
// WriteMachineEntries writes the per-machine registration (icon, display name, install location,
// publisher, program path) below the machine root when its key can be created. WriteMarkerFile
// writes the application name, without terminator, into the install directory's marker file,
// whole. Failures of single writes are ignored: the registration is best effort.
//
// An application name that cannot be a key of its own (IsRegistrableName: not empty, "." or "..",
// no separator, no control character) is never registered: an empty name would address the
// classes root itself, a separator a key below another one. Both writers then write nothing; the
// caller says so in the log. The install folder's further Windows rules (device names, trailing
// dots, streams) do not apply to keys: such a name is registered, its files go into the chosen
// directory itself.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

struct RegistrationValues {
  std::string appName;
  std::string fileParams[4];
  std::string displayName;
  std::string iconName;       // the server's icon name; may be empty
  std::string installDir;     // ends in the separator
  std::string clientExePath;  // installDir + the client's executable
  std::string iconPath;       // installDir + icon name + icon suffix
};

bool IsRegistrableName(const std::string& appName);

void WriteUrlProtocolEntries(const RegistrationValues& values);
void WriteMachineEntries(const std::string& keyPath, const RegistrationValues& values);
bool WriteMarkerFile(const RegistrationValues& values);

// The signed package the last successful install of appName recorded in its per-machine key:
// its version (value "PackageVersion") and its signature document's issue time (value
// "PackageIssued", seconds since 1970), both decimal text. The key's contents are not trusted: a
// value that is missing or not a plain decimal number (the issue time at most 2^63-1) reads as 0,
// and without a version there is no issue time either. WriteInstalledPackage records both (the
// issue time first); false when a write fails, nothing for an unregistrable name.
struct InstalledPackage {
  std::uint64_t version = 0;
  std::int64_t issued = 0;
};
InstalledPackage ReadInstalledPackage(const std::string& appName);
bool WriteInstalledPackage(const std::string& appName, const InstalledPackage& package);

// The per-machine key of an application: the key prefix followed by the name.
std::string MachineKeyPath(const std::string& appName);
// The command line the URL protocol runs for a client path.
std::string UrlProtocolCommand(const std::string& clientExePath);

}  // namespace telvane
