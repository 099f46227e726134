// (placeholder until the run parameters land)
#pragma once
#include <string>
namespace telvane {
struct FileNameParameters {
  std::string appName, param1, param2, param3, param4;
  bool appNameDefaulted = false;
};
FileNameParameters ParseInstallerFileName(const std::string& fileName);
void WriteStartupLine(const std::string& appName);
std::string InstallerFileName();
}  // namespace telvane
