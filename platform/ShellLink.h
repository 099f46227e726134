// ShellLink: launcher files for programs (a shell link ".lnk" on Windows, a freedesktop
// ".desktop" entry on Linux).
//
// CreateShellLink writes a launcher for `target` (null: this program's own file) with the given
// arguments, icon and description into `folder` and returns true when it was saved. The file is
// "<folder><sep><linkName>" (the link name carries the extension), or without a link name it is
// named after the target's file with its extension replaced ("C:\App\client.exe" ->
// "<folder>\client.lnk"). A null folder, a target without a directory part, or a link name that
// is not a plain file name (no separator, no drive or stream colon) gives false. One trace line
// with the save result is printed to standard output.
// On Windows the link is made with the shell's link object (IShellLinkW) and saved through
// IPersistFile; arguments are set as one text, the icon with index 0, the hotkey when not 0, the
// show command always; the calling thread's COM apartment is initialised and left so. Paths
// longer than MAX_PATH - 1 give false.
// On Linux the launcher is a desktop entry; arguments are split at blanks outside double quotes,
// and the hotkey and show command have no meaning there.
//
// CreateDesktopShortcut creates "<desktop><sep><displayName><ext>" (.lnk on Windows, .desktop on
// Linux, where a missing desktop folder is created) described by the display name and returns its
// path, or null (with a trace line) on failure. In the file name, control characters and
// separators of the display name ('/' and '\\'; on Windows every character a file name cannot
// hold) become '_', so the shortcut is one plain file on the desktop, and a file name the system
// would read as a device ("NUL.lnk", "CON.txt.lnk" on Windows) gets '_' after its device part
// (PathRules::NotDeviceName); on Linux the launcher's Name is still the display name as it is.
// Texts are UTF-8 (on Windows a text that is not valid UTF-8 is read in the ANSI code page) and
// reach the link object as UTF-16, so any display name names and describes the link. The
// returned text (UTF-8) lives in one process-wide buffer that the next call overwrites.
#pragma once

#include <cstdint>

namespace telvane {

bool CreateShellLink(const char* target, const char* arguments, const char* folder,
                     const char* linkName, const char* iconPath, std::uint16_t hotkey,
                     const char* description, int showCommand);

const char* CreateDesktopShortcut(const char* target, const char* arguments,
                                  const char* displayName, const char* iconPath);

}  // namespace telvane
