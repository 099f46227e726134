/*
 * Makes a program the user's handler for a URL scheme: a desktop entry is written to the per-user
 * applications folder, then xdg-mime is told to use it as the default. The entry has to be saved
 * first, because the helper is given only its file name.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"
#include "platform/UrlHandler.h"
#include "platform/posix/DesktopEntry_posix.h"
#include "platform/posix/HelperProgram_posix.h"

namespace telvane {

namespace {

constexpr int kHelperWaitMs = 10000;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string GetUserApplicationsFolder() {
  const char* dataHome = std::getenv(TV_TEXT("XDG_DATA_HOME").c_str());
  std::string base;
  // A relative or empty XDG_DATA_HOME counts as unset, and the folder under home is used instead.
  if (dataHome != nullptr && dataHome[0] == '/') {
    base = dataHome;
  } else {
    const std::string home = GetHomeFolder();
    if (home.empty()) return std::string();
    base = home + TV_TEXT("/.local/share").str();
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + TV_TEXT("/applications").str();
}

bool RegisterUrlHandler(const std::string& scheme, const std::string& program,
                        const std::string& displayName, const std::string& iconPath) {
  if (!IsUrlScheme(scheme) || program.empty()) return false;
  const std::string folder = GetUserApplicationsFolder();
  if (folder.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);

  // Scheme names compare without regard to case; the file and MIME type use the lower case.
  const std::string lower = Lower(scheme);
  // Scheme "Foo" gives telvane-url-foo.desktop and x-scheme-handler/foo, so registering "foo"
  // later writes to the same file name.
  const std::string fileName = TV_TEXT("telvane-url-").str() + lower + TV_TEXT(".desktop").str();
  const std::string mimeType = TV_TEXT("x-scheme-handler/").str() + lower;
  std::string entry = TV_TEXT("[Desktop Entry]\nType=Application\nVersion=1.0\nName=").str();
  entry += EscapeDesktopValue(displayName.empty() ? scheme : displayName) + '\n';
  // Only the program goes through the quoting; %u stays outside it so that the launcher still
  // replaces it with the URL.
  entry += TV_TEXT("Exec=").str() +
           EscapeDesktopValue(QuoteExecArgument(program) + TV_TEXT(" %u").str()) + '\n';
  if (!iconPath.empty()) entry += TV_TEXT("Icon=").str() + EscapeDesktopValue(iconPath) + '\n';
  entry += TV_TEXT("MimeType=").str() + mimeType + TV_TEXT(";\n").str();
  entry += TV_TEXT("NoDisplay=true\nTerminal=false\n").str();
  if (SaveDesktopFile(folder + '/' + fileName, entry, 0644) != 0) return false;

  // The helper's result is not looked at: true means that the entry was saved.
  RunHelperProgram(TV_TEXT("xdg-mime").str(), {TV_TEXT("default").str(), fileName, mimeType},
                   kHelperWaitMs);
  return true;
}

}  // namespace telvane
