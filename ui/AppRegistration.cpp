#include "ui/AppRegistration.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "platform/Registry.h"
#include "platform/ScrambledLiteral.h"
#include "platform/WholeFile.h"
#include "ui/AppInfoAnswer.h"

namespace telvane {

namespace {

constexpr ScrambledLiteral kVersion("25.08.11.1");

// A REG_SZ value with its terminating zero; an empty text as no data.
bool WriteText(RegistryRoot root, const std::string& key, const char* name,
               const std::string& text) {
  const auto size = static_cast<std::uint32_t>(text.empty() ? 0 : text.size() + 1);
  return RegWriteValue(root, key.c_str(), name, kRegSz, text.empty() ? nullptr : text.c_str(),
                       size);
}

std::string PackageVersionMember() {
  return TV_TEXT("PackageVersion").str();
}

std::string PackageIssuedMember() {
  return TV_TEXT("PackageIssued").str();
}

// A value of the per-machine key that is a plain decimal number of up to 19 digits (always fits);
// false when it is missing or anything else: no value this installer wrote.
bool ReadDecimal(const std::string& key, const std::string& member, std::uint64_t& value) {
  char text[32] = {};
  if (!RegReadValue(RegistryRoot::LocalMachine, key.c_str(), member.c_str(), text,
                    sizeof text - 1)) {
    return false;
  }
  std::uint64_t number = 0;
  std::size_t digits = 0;
  for (const char* c = text; *c != '\0'; ++c, ++digits) {
    if (*c < '0' || *c > '9' || digits == 19) return false;
    number = number * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  value = number;
  return true;
}

}  // namespace

std::string MachineKeyPath(const std::string& appName) {
  return TV_TEXT("SOFTWARE\\Telvane\\Apps\\").str() + appName;
}

std::string UrlProtocolCommand(const std::string& clientExePath) {
  const std::string format = TV_TEXT("\"%s\" \"%%1\"").str();
  std::vector<char> text(clientExePath.size() + format.size() + 1);
  std::snprintf(text.data(), text.size(), format.c_str(), clientExePath.c_str());
  return text.data();
}

// The folder rule without the Windows file-name rules: a device name, a trailing dot or a ':' is
// a plain key name in the registry, and such an application is registered (installed into the
// chosen directory itself).
bool IsRegistrableName(const std::string& appName) {
  if (appName.empty() || appName == "." || appName == "..") return false;
  for (const char c : appName) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

void WriteUrlProtocolEntries(const RegistrationValues& v) {
  if (!IsRegistrableName(v.appName)) return;
  const RegistryRoot root = RegistryRoot::ClassesRoot;
  const std::string& key = v.appName;
  if (!RegCreateKey(root, key.c_str())) return;
  WriteText(root, key, nullptr, TV_TEXT("URL:").str() + v.appName);
  WriteText(root, key, TV_TEXT("URL Protocol").c_str(), std::string());
  WriteText(root, key, TV_TEXT("Version").c_str(), kVersion.str());
  WriteText(root, key, TV_TEXT("AppName").c_str(), v.appName);
  WriteText(root, key, TV_TEXT("Param1").c_str(), v.fileParams[0]);
  WriteText(root, key, TV_TEXT("Param2").c_str(), v.fileParams[1]);
  WriteText(root, key, TV_TEXT("Param3").c_str(), v.fileParams[2]);
  WriteText(root, key, TV_TEXT("Param4").c_str(), v.fileParams[3]);
  WriteText(root, key, DisplayNameMember().c_str(), v.displayName);
  WriteText(root, key, IconNameMember().c_str(), v.iconName);

  std::string sub = key + TV_TEXT("\\shell").str();
  RegCreateKey(root, sub.c_str());
  sub += TV_TEXT("\\open").str();
  RegCreateKey(root, sub.c_str());
  sub += TV_TEXT("\\command").str();
  RegCreateKey(root, sub.c_str());
  WriteText(root, sub, nullptr, UrlProtocolCommand(v.clientExePath));
}

void WriteMachineEntries(const std::string& keyPath, const RegistrationValues& v) {
  if (!IsRegistrableName(v.appName)) return;
  const RegistryRoot root = RegistryRoot::LocalMachine;
  if (!RegCreateKey(root, keyPath.c_str())) return;
  WriteText(root, keyPath, TV_TEXT("DisplayIcon").c_str(),
            v.iconName.empty() ? v.clientExePath : v.iconPath);
  WriteText(root, keyPath, TV_TEXT("DisplayName").c_str(), v.displayName);
  WriteText(root, keyPath, TV_TEXT("InstallLocation").c_str(), v.installDir);
  WriteText(root, keyPath, TV_TEXT("Publisher").c_str(), TV_TEXT("Telvane").str());
  WriteText(root, keyPath, TV_TEXT("ProgramPath").c_str(), v.clientExePath);
}

InstalledPackage ReadInstalledPackage(const std::string& appName) {
  InstalledPackage package;
  if (!IsRegistrableName(appName)) return package;
  const std::string key = MachineKeyPath(appName);
  constexpr auto kMaxIssued = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t issued = 0;
  // Version 0 is no version: nothing to hold an issue time against.
  if (!ReadDecimal(key, PackageVersionMember(), package.version) || package.version == 0) {
    return package;
  }
  if (ReadDecimal(key, PackageIssuedMember(), issued) && issued <= kMaxIssued) {
    package.issued = static_cast<std::int64_t>(issued);
  }
  return package;
}

bool WriteInstalledPackage(const std::string& appName, const InstalledPackage& package) {
  if (!IsRegistrableName(appName)) return false;
  const std::string key = MachineKeyPath(appName);
  if (!RegCreateKey(RegistryRoot::LocalMachine, key.c_str())) return false;
  // The issue time first: should the second write fail, the pair errs towards refusing more.
  return WriteText(RegistryRoot::LocalMachine, key, PackageIssuedMember().c_str(),
                   std::to_string(package.issued)) &&
         WriteText(RegistryRoot::LocalMachine, key, PackageVersionMember().c_str(),
                   std::to_string(package.version));
}

bool WriteMarkerFile(const RegistrationValues& v) {
  const std::string path = v.installDir + TV_TEXT("telvane.app").str();
  return WriteWholeFile(path, v.appName.data(), v.appName.size());
}

}  // namespace telvane
