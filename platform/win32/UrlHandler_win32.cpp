// URL handlers on Windows are the URL protocol entries of the registry, which the caller writes;
// the shell is told that associations changed so it reads them afresh.
#include <windows.h>

#include <shlobj.h>

#include <string>

#include "platform/UrlHandler.h"

namespace telvane {

bool RegisterUrlHandler(const std::string& scheme, const std::string& program,
                        const std::string& /*displayName*/, const std::string& /*iconPath*/) {
  if (!IsUrlScheme(scheme) || program.empty()) return false;
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return true;
}

std::string GetUserApplicationsFolder() {
  return std::string();
}

}  // namespace telvane
