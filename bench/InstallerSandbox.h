// InstallerSandbox: what a benchmark needs to run the installer program (telvane-setup) against
// the local package server: the deployment profile pointing every address at the server (with
// the test CA as the only trusted one), and a fresh set of per-run folders (system root, home,
// temporary and runtime folders) handed to the child as environment entries, so no run touches
// the machine or sees an earlier run's files (the skin is fetched again every time).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace telvane::bench {

class InstallerSandbox {
 public:
  // Profile values for a server whose HTTPS base URL is `https_base` ("https://127.0.0.1:N").
  static std::map<std::string, std::string> Profile(const std::string& https_base,
                                                    const std::string& ca_file);

  // Empties and makes the run's folders under `folder`; returns "NAME=value" entries for the
  // child's environment (the profile file included).
  static std::vector<std::string> Prepare(const std::filesystem::path& folder,
                                          const std::filesystem::path& profile_file);

  // Where a default install of the run in `folder` goes.
  static std::filesystem::path InstallDir(const std::filesystem::path& folder);
};

}  // namespace telvane::bench
