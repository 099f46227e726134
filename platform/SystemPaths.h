// SystemPaths: the well-known folders of the system and the user. Every function reads the
// environment at call time, so a change of TELVANE_SYSTEM_ROOT, HOME, XDG_* or TMPDIR takes effect
// at the next call. Folders come without a trailing separator unless noted.
//
// - system root: $TELVANE_SYSTEM_ROOT, default "/"; all machine-wide state lives under it.
// - program files: <system root>/opt.
// - desktop: the user's desktop directory by the xdg-user-dirs rules (XDG_DESKTOP_DIR in
//   $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Desktop); empty when there is no home.
// - temp: $TMPDIR, else /tmp, always with a trailing separator.
// - runtime: $XDG_RUNTIME_DIR, else <temp>telvane-<uid>, a folder of this user with mode 0700
//   (created when missing); empty when no safe folder is available.
// - user config: $XDG_CONFIG_HOME, else $HOME/.config.
#pragma once

#include <string>

namespace telvane {

inline constexpr char kPathSeparator = '/';

std::string GetSystemRoot();
// <system root> joined with a relative path ("var/lib" -> "/var/lib" or "<root>/var/lib").
std::string SystemRootPath(const std::string& relative);
std::string GetProgramFilesFolder();
std::string GetDesktopFolder();
std::string GetTempFolder();
std::string GetRuntimeFolder();
std::string GetUserConfigFolder();
std::string GetHomeFolder();

}  // namespace telvane
