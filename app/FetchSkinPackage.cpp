#include "app/FetchSkinPackage.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "net/CDHttpFile.h"
#include "platform/DeploymentProfile.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"

namespace telvane {

char g_skinZipPath[260] = {0};

namespace {

constexpr ScrambledLiteral kDefaultAppName("vorta");
constexpr ScrambledLiteral kArchiveName("skin.zip");
constexpr ScrambledLiteral kUrlFormat("skin url: %s\n");
constexpr ScrambledLiteral kErrorFormat("skin fetch failed: %s\n");

// The name as one URL path segment: unreserved characters stay, everything else is %XX, and a
// name of dots alone is encoded whole so it cannot step out of its folder.
std::string EncodeSegment(const std::string& name) {
  const bool onlyDots = name.find_first_not_of('.') == std::string::npos;
  std::string out;
  for (unsigned char c : name) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~' ||
                            (c == '.' && !onlyDots);
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// A template takes exactly one %s and no other conversion ("%%" is a literal percent sign).
bool ValidTemplate(const std::string& format) {
  int strings = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 >= format.size()) return false;
    const char next = format[++i];
    if (next == 's') {
      ++strings;
    } else if (next != '%') {
      return false;
    }
  }
  return strings == 1 && format.size() <= 1000;
}

}  // namespace

bool FetchSkinPackage(const std::string& appName, bool testMode) {
  CDHttpFile file;

  const std::string temp = GetTempFolder();
  if (temp.empty()) {
    // No safe folder of this user: never fall back to a name in the working or a shared folder.
    g_skinZipPath[0] = '\0';
    std::printf(kErrorFormat.Reveal().c_str(), TV_TEXT("no private temporary folder").c_str());
    return false;
  }
  const std::string path = temp + kArchiveName.str();
  if (path.size() >= sizeof(g_skinZipPath)) {
    g_skinZipPath[0] = '\0';
    std::printf(kErrorFormat.Reveal().c_str(), TV_TEXT("temporary folder path too long").c_str());
    return false;
  }
  std::memcpy(g_skinZipPath, path.c_str(), path.size() + 1);

  const DeploymentProfile& profile = DeploymentProfile::Get();
  const std::string& format = testMode ? profile.skin_url_template_test : profile.skin_url_template;
  char url[1024];
  url[0] = '\0';
  bool ok = false;
  if (!ValidTemplate(format)) {
    file.set_url(nullptr);
    std::printf(kErrorFormat.Reveal().c_str(), TV_TEXT("bad skin URL template").c_str());
  } else {
    const int n = std::snprintf(url, sizeof(url), format.c_str(), EncodeSegment(appName).c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof(url)) {
      std::printf(kErrorFormat.Reveal().c_str(), TV_TEXT("skin URL too long").c_str());
    } else {
      std::printf(kUrlFormat.Reveal().c_str(), url);
      file.set_url(url);
      file.set_answer_limit(kSkinArchiveMaxBytes);
      // An error page stored as the archive is no skin.
      ok = file.download(g_skinZipPath) && file.get_status() < 400;
    }
  }
  if (ok) return true;

  const std::string fallback = kDefaultAppName.str();
  if (strcasecmp(appName.c_str(), fallback.c_str()) != 0) {
    return FetchSkinPackage(fallback, testMode);
  }
  std::string error = file.get_error();
  if (error.empty() && file.get_status() >= 400) {
    error = TV_TEXT("HTTP status ").str() + std::to_string(file.get_status());
  }
  std::printf(kErrorFormat.Reveal().c_str(), error.c_str());
  return false;
}

}  // namespace telvane
