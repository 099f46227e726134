#include "FileNameParameters.h"
#include <cstdio>
#include "platform/ModulePath.h"
namespace telvane {
FileNameParameters ParseInstallerFileName(const std::string& fileName) {
  FileNameParameters p;
  const auto a = fileName.find("_app@@");
  if (a != std::string::npos) {
    auto e = fileName.find("@@", a + 6);
    if (e == std::string::npos) e = fileName.find('.', a + 6);
    if (e != std::string::npos) p.appName = fileName.substr(a + 6, e - a - 6);
  }
  if (p.appName.empty()) { p.appName = "vorta"; p.appNameDefaulted = true; }
  p.param1 = "default"; p.param2 = "0"; p.param3 = "0"; p.param4 = "0";
  return p;
}
void WriteStartupLine(const std::string& appName) {
  std::printf("setup 25.08.11.1 app %s\n", appName.c_str());
}
std::string InstallerFileName() {
  const std::string path = GetModuleFilePath();
  const auto cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
}  // namespace telvane
