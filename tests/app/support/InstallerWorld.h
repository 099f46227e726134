// InstallerWorld: what the installer program's tests run against - a throw-away CA, the package
// server on loopback (HTTPS for the installer, HTTP for control requests) with its analytics
// collector, a small client package published by the package builder with the default skin, and
// a deployment profile pointing at all of it. Each run gets fresh folders (system root, home,
// temporary and runtime folders) set in this process's environment, so the installer started as
// a child works in a sandbox. One world per test binary (made on first use).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"

namespace telvane::test {

class InstallerWorld {
 public:
  static InstallerWorld& Get();
  // Stops the server and removes the folders (end of the test binary).
  static void Shutdown();

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The signed services (application information, install report) check the installer's tokens;
  // each sandbox starts with this application-information answer and no kept requests.
  static const char* const kDefaultAppInfoAnswer;

  PackageServerProcess& server() { return *server_; }
  // The folder the package server serves.
  std::filesystem::path WwwRoot() const;
  // The published client files: relative path -> content.
  const std::map<std::string, std::string>& files() const { return files_; }
  // Server path of a file's archive, e.g. "/package/files/data/big.bin".
  std::string ArchivePath(const std::string& relative) const;
  std::string ManifestPath() const { return "/package/manifest.xml"; }

  // Fresh sandbox for one run; clears faults and records. On Linux its folders are set in the
  // environment (TELVANE_SYSTEM_ROOT, HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR,
  // TELVANE_HEADLESS=1, no XDG_DATA_HOME), and PATH starts with a folder of stand-ins for the
  // desktop's helpers (xdg-mime, gio) that append their arguments, one line per run, to helperLog.
  // On Windows (under Wine) the registry and Program Files are the machine's: the installer's keys
  // and its folder under Program Files are removed, the user's desktop folder is the run's own,
  // and TMP/TEMP name the run's temporary folder; systemRoot, applications and helperLog are
  // unused there. The package's client program writes its working directory and then each
  // argument, one per line, to clientRecord (whole, by a rename) when it is started.
  struct Sandbox {
    std::filesystem::path root;          // the run's own folder
    std::filesystem::path systemRoot;    // TELVANE_SYSTEM_ROOT
    std::filesystem::path installDir;    // where a default install goes
    std::filesystem::path home;          // HOME
    std::filesystem::path desktop;       // the desktop folder
    std::filesystem::path applications;  // the user's applications folder
    std::filesystem::path helperLog;
    std::filesystem::path clientRecord;
  };
  // `systemRootName` names the system root's folder inside the run's folder.
  Sandbox NewSandbox(const std::string& systemRootName = "system");

  // A copy of the installer program named `fileName` in the run's folder (the file name carries
  // the run parameters).
  static std::filesystem::path NamedSetupProgram(const Sandbox& box, const std::string& fileName);

  // Names of the analytics events received, in order, once at least `count` arrived or the wait
  // of timeoutMs ended.
  std::vector<std::string> Events(std::size_t count = 0, int timeoutMs = 0);
  // The whole records (JSON text), same waiting rule.
  std::vector<std::string> Records(std::size_t count = 0, int timeoutMs = 0);

  // Installed files that are missing or differ from the published ones (empty: all good).
  std::vector<std::string> CompareInstall(const std::filesystem::path& installDir) const;

  // Publishes the same files again, signed by the package builder with the PEM key and package
  // version (a manifest with SHA-256 attributes and manifest.xml.sig). Unsigned runs are not
  // affected: without keys the installer ignores both.
  bool PublishSigned(const std::string& keyFile, std::uint64_t version, std::string& error);
  // A profile file like the world's with `extra` values over it, for a run that sets
  // TELVANE_PROFILE to it.
  std::filesystem::path ProfileWith(const std::map<std::string, std::string>& extra);

  static std::string SetupProgram();
  static std::string DriverProgram();

 private:
  InstallerWorld();
  bool Publish(const std::vector<std::string>& extraOptions = {});
  bool Control(const std::string& path, std::string* body);

  std::string error_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<PackageServerProcess> server_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> profile_;
  std::string basePath_;
  int runs_ = 0;
  int profiles_ = 0;
};

}  // namespace telvane::test
