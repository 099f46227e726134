// WindowsInstallChecks: reading back through the Win32 API what a run of the Windows installer
// left - registry values in the registry's 32-bit view (the shipped installer's own), desktop
// shortcuts through the shell's link object, the resources of a program file - and the few
// machine-wide settings the Windows sandbox changes. Texts come and go as UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Registry.h"

namespace telvane::test {

// A REG_SZ value; nullopt when the key or value is missing or of another type.
std::optional<std::string> Registry32Text(RegistryRoot root, const std::string& key,
                                          const std::string& value /* empty: default */);
// Whether the key exists.
bool Registry32KeyExists(RegistryRoot root, const std::string& key);
// Removes the key with everything below it; true when it is gone.
bool RemoveRegistry32Tree(RegistryRoot root, const std::string& key);

// The fields of a shell link (.lnk) file.
struct ShellLinkFields {
  std::string target;
  std::string arguments;
  std::string workingDirectory;
  std::string iconPath;
  int iconIndex = -1;
  std::string description;
  int showCommand = 0;
};
// Loads the link through IShellLink; nullopt (and `error`) when it cannot.
std::optional<ShellLinkFields> ReadShellLink(const std::filesystem::path& link, std::string& error);

// A resource of a program file (loaded as data, not run): its bytes and language; nullopt when
// the program has none of that type and identifier.
struct ProgramResource {
  std::string bytes;
  std::uint16_t language = 0;
};
std::optional<ProgramResource> ReadProgramResource(const std::filesystem::path& program,
                                                   int type, int id);

// True when this process runs under Wine.
bool UnderWine();
// Turns off Wine's menu builder (which mirrors shell links as Linux launchers) for the prefix.
bool DisableWineMenuBuilder();

// The current user's desktop folder as the shell reports it (an empty path when it has none), and
// redirecting it (the shell's per-user folder settings); RestoreDesktopFolder puts back the
// settings found by the first redirect.
std::filesystem::path ShellDesktopFolder();
bool RedirectDesktopFolder(const std::filesystem::path& folder);
void RestoreDesktopFolder();

}  // namespace telvane::test
