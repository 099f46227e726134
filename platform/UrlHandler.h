// UrlHandler: makes a program the desktop's handler of a URL scheme ("<scheme>://..."), beside the
// URL protocol entries of the registry that Windows reads.
//
// On Linux RegisterUrlHandler writes the launcher "telvane-url-<scheme>.desktop" into the user's
// applications folder ($XDG_DATA_HOME/applications, default ~/.local/share/applications): hidden
// from menus, MimeType x-scheme-handler/<scheme>, Exec the quoted program followed by the URL
// (%u). The file is written whole and renamed into place; then, when xdg-mime is present, it is
// made the scheme's default handler (run without a shell, its failures ignored). The scheme must
// be a URI scheme (a letter, then letters, digits, '+', '-' or '.'; at most 64 bytes); false
// when it is not or the launcher could not be written.
// On Windows the shell finds the handler through the URL protocol entries under HKEY_CLASSES_ROOT
// that the caller writes; RegisterUrlHandler checks the scheme and the program, tells the shell
// that associations changed and returns true, and GetUserApplicationsFolder is empty.
#pragma once

#include <string>

namespace telvane {

bool RegisterUrlHandler(const std::string& scheme, const std::string& program,
                        const std::string& displayName, const std::string& iconPath);

bool IsUrlScheme(const std::string& scheme);

// The applications folder the handler goes into; empty when there is no home.
std::string GetUserApplicationsFolder();

}  // namespace telvane
