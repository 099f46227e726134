/*
 * Lays out a throwaway home, system root and runtime folders under the sandbox root, then points
 * this process's environment at them, so that programs it starts inherit the sandbox locations.
 * The client added to the installed files is a shell script that leaves its record in HOME, which
 * is where Prepare expects clientRecord. Restore does nothing here, so the environment stays as
 * the last Prepare left it.
 */
#include <stdlib.h>

#include <fstream>

#include "tests/app/support/InstallerSystem.h"

namespace telvane::test {

namespace fs = std::filesystem;

namespace {

// Closes before testing the stream, so that a write failing only at the final flush is reported
// too.
bool WriteWhole(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

std::string InstallerSystem::Refusal() {
  return std::string();
}

bool InstallerSystem::AddClientProgram(std::map<std::string, std::string>& files,
                                       std::string& /*error*/) {
  // The record is written beside its final name and then moved, so a test waiting for it never
  // reads half of it. It holds the working directory, then one argument per line.
  files["TelvaneClient"] =
      "#!/bin/sh\n"
      "record=\"$HOME/client-started\"\n"
      "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$record.part\" &&\n"
      "  mv \"$record.part\" \"$record\"\n";
  return true;
}

void InstallerSystem::MarkExecutable(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

void InstallerSystem::Prepare(InstallerWorld::Sandbox& box, std::string& basePath) {
  box.home = box.root / "home";
  box.desktop = box.home / "Desktop";
  box.applications = box.home / ".local" / "share" / "applications";
  box.helperLog = box.root / "helpers.log";
  box.clientRecord = box.home / "client-started";
  for (const char* sub : {"home", "tmp", "runtime", "bin"}) fs::create_directories(box.root / sub);
  fs::create_directories(box.systemRoot);
  // Each stub logs one line per call, such as "gio [a b] [c]"; the brackets keep arguments with
  // spaces apart.
  for (const char* helper : {"xdg-mime", "gio"}) {
    const fs::path stub = box.root / "bin" / helper;
    WriteWhole(
        stub, "#!/bin/sh\nprintf '%s' '" + std::string(helper) + "' >> '" + box.helperLog.string() +
                  "'\nfor a in \"$@\"; do printf ' [%s]' \"$a\" >> '" + box.helperLog.string() +
                  "'; done\necho >> '" + box.helperLog.string() + "'\n");
    fs::permissions(stub, fs::perms::owner_all, fs::perm_options::add);
  }
  // The caller keeps basePath between calls: only the first reads PATH, so stub folders of earlier
  // sandboxes do not pile up in it.
  if (basePath.empty()) {
    const char* path = getenv("PATH");
    basePath = path != nullptr ? path : "/usr/bin:/bin";
  }
  setenv("PATH", ((box.root / "bin").string() + ":" + basePath).c_str(), 1);
  // Without it the data folder defaults to .local/share below HOME, which is where
  // box.applications points.
  unsetenv("XDG_DATA_HOME");
  // Replaces the mode instead of adding to it: a runtime directory must be open to its owner
  // alone.
  fs::permissions(box.root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(box.root / "tmp", fs::perms::owner_all, fs::perm_options::replace);
  box.installDir = box.systemRoot / "opt" / "Telvane" / "vorta";
  setenv("TELVANE_SYSTEM_ROOT", box.systemRoot.c_str(), 1);
  setenv("HOME", box.home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (box.root / "home" / ".config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (box.root / "runtime").c_str(), 1);
  setenv("TMPDIR", (box.root / "tmp").c_str(), 1);
  setenv("TELVANE_HEADLESS", "1", 1);
}

void InstallerSystem::Restore() {}

std::string InstallerSystem::ProgramPath(const std::string& built) {
  return built;
}

}  // namespace telvane::test
