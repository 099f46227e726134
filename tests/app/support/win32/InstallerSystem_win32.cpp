#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Registry.h"
#include "tests/app/support/InstallerSystem.h"
#include "tests/app/support/WindowsInstallChecks.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/HostPath.h"

namespace telvane::test {

namespace fs = std::filesystem;

namespace {

// The 32-bit Program Files folder (the shipped installer's), as the system announces it to every
// program; 32-bit Windows has only the one folder.
fs::path ProgramFilesX86() {
  for (const char* name : {"ProgramFiles(x86)", "ProgramFiles"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return fs::path(value);
  }
  return fs::path("C:\\Program Files");
}

}  // namespace

std::string InstallerSystem::Refusal() {
  if (UnderWine()) return std::string();
  return "these tests write the machine's registry, Program Files and desktop settings: they run "
         "under Wine only, in the build's own prefix";
}

bool InstallerSystem::AddClientProgram(std::map<std::string, std::string>& files,
                                       std::string& error) {
  std::ifstream in(ProgramPath(TELVANE_STAND_IN_CLIENT), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || bytes.str().empty()) {
    error = std::string("cannot read the stand-in client ") + TELVANE_STAND_IN_CLIENT;
    return false;
  }
  files["TelvaneClient.exe"] = bytes.str();
  return true;
}

void InstallerSystem::MarkExecutable(const fs::path& /*file*/) {}

void InstallerSystem::Prepare(InstallerWorld::Sandbox& box, std::string& /*basePath*/) {
  box.home = box.root / "home";
  box.desktop = box.root / "Desktop";
  box.clientRecord = box.root / "client-started";
  for (const char* sub : {"home", "tmp", "Desktop"}) fs::create_directories(box.root / sub);
  fs::create_directories(box.systemRoot);
  // What earlier runs registered and installed goes: the registry and Program Files are the
  // machine's own here.
  std::error_code ec;
  fs::remove_all(ProgramFilesX86() / "Telvane", ec);
  box.installDir = ProgramFilesX86() / "Telvane" / "vorta";
  for (const char* key : {"vorta", "game"}) RemoveRegistry32Tree(RegistryRoot::ClassesRoot, key);
  RemoveRegistry32Tree(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane");
  RemoveRegistry32Tree(RegistryRoot::CurrentUser, "Software\\Telvane");
  // A client the desktop shell starts has the shell's environment, not TELVANE_CLIENT_RECORD:
  // the stand-in client then finds its record here.
  const std::string record = box.clientRecord.string();
  RegCreateKey(RegistryRoot::CurrentUser, "Software\\Telvane\\Tests");
  RegWriteValue(RegistryRoot::CurrentUser, "Software\\Telvane\\Tests", "ClientRecord", kRegSz,
                record.c_str(), static_cast<std::uint32_t>(record.size() + 1));
  RedirectDesktopFolder(box.desktop);
  EnvironmentVariable::Set("TMP", (box.root / "tmp").string());
  EnvironmentVariable::Set("TEMP", (box.root / "tmp").string());
  EnvironmentVariable::Set("TELVANE_CLIENT_RECORD", box.clientRecord.string());
  EnvironmentVariable::Set("TELVANE_HEADLESS", "1");
  // Wine's menu builder would mirror each desktop shortcut as a Linux launcher beside it (and in
  // the Linux user's menus): not part of what the installer made. Turned off in the prefix.
  if (UnderWine()) DisableWineMenuBuilder();
}

void InstallerSystem::Restore() {
  if (!UnderWine()) return;
  std::error_code ec;
  fs::remove_all(ProgramFilesX86() / "Telvane", ec);
  for (const char* key : {"vorta", "game"}) RemoveRegistry32Tree(RegistryRoot::ClassesRoot, key);
  RemoveRegistry32Tree(RegistryRoot::LocalMachine, "SOFTWARE\\Telvane");
  RemoveRegistry32Tree(RegistryRoot::CurrentUser, "Software\\Telvane\\Tests");
  RestoreDesktopFolder();
}

std::string InstallerSystem::ProgramPath(const std::string& built) {
  return HostPath::FromLinux(built);
}

}  // namespace telvane::test
