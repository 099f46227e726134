// TestProfile: writes a deployment profile (JSON object of strings) for a test process and points
// TELVANE_PROFILE at it. The profile is read once per process, so call Activate before the first
// use of DeploymentProfile::Get() - e.g. from a GoogleTest Environment.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace telvane::test {

class TestProfile {
 public:
  // Writes `values` as the profile file `file`. False when it cannot be written.
  static bool Write(const std::filesystem::path& file,
                    const std::map<std::string, std::string>& values);
  // Write, then set TELVANE_PROFILE to the file.
  static bool Activate(const std::filesystem::path& file,
                       const std::map<std::string, std::string>& values);
};

}  // namespace telvane::test
