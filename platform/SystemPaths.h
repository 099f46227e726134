// SystemPaths: the well-known folders of the system and the user, as narrow text: UTF-8 on Windows,
// the process's narrow character set on Linux. Every function looks them up at call time, so a change of the environment
// takes effect at the next call. Folders come without a trailing separator unless noted, and the
// separator is NativePath::Separator().
//
// On Windows the folders are the shell's: program files is the 32-bit Program Files folder (the
// shipped installer is a 32-bit program, and a 64-bit build asks for the same folder), desktop the
// user's desktop folder, temp GetTempPath (with its trailing backslash), runtime the temp folder,
// user config the roaming application data folder, home the user's profile; the system root is
// $TELVANE_SYSTEM_ROOT, default the system drive's root ("C:\"). A folder the shell cannot tell
// is empty. EnsurePrivateFolder there requires a directory that is not a reparse point and belongs
// to this user (or to the owner its new objects get); it keeps the access it inherits.
//
// On Linux:
// - system root: $TELVANE_SYSTEM_ROOT, default "/"; all machine-wide state lives under it.
// - program files: <system root>/opt.
// - desktop: the user's desktop directory by the xdg-user-dirs rules (XDG_DESKTOP_DIR in
//   $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Desktop); empty when there is no home.
// - temp: $TMPDIR, else the private folder /tmp/telvane-<uid>, always with a trailing separator;
//   empty when that private folder is not safe to use (see EnsurePrivateFolder). Callers must
//   treat an empty result as a failure, never put fixed names directly into /tmp.
// - runtime: $XDG_RUNTIME_DIR, else the private folder telvane-<uid> under $TMPDIR or /tmp (then
//   the same folder as temp); empty when no safe folder is available.
// - user config: $XDG_CONFIG_HOME, else $HOME/.config.
#pragma once

#include <string>

namespace telvane {

std::string GetSystemRoot();
// <system root> joined with a relative path ("var/lib" -> "/var/lib" or "<root>/var/lib").
std::string SystemRootPath(const std::string& relative);
std::string GetProgramFilesFolder();
std::string GetDesktopFolder();
std::string GetTempFolder();
std::string GetRuntimeFolder();
std::string GetUserConfigFolder();
std::string GetHomeFolder();

// Creates the absolute `path` as a folder with mode 0700 when it is missing and returns it without
// a trailing separator when it is a real directory (not a link) owned by this user; its mode is
// closed to 0700 when others had access. Empty when it is anything else or cannot be made.
std::string EnsurePrivateFolder(const std::string& path);

}  // namespace telvane
