// ShellLink: launcher files for programs (a freedesktop ".desktop" entry on Linux).
//
// CreateShellLink writes a launcher for `target` (null: this program's own file) with the given
// arguments, icon and description into `folder` and returns true when it was saved. The file is
// "<folder>/<linkName>" (the link name carries the extension), or without a link name it is named
// after the target's file with its extension replaced ("/opt/app/client.exe" ->
// "<folder>/client.desktop"). Arguments are one command-line text, split at blanks outside double
// quotes. A null folder, a target without a directory part, or a link name that is not a plain
// file name gives false. One trace line with the save result is printed to standard output. The
// hotkey and show command have no meaning for launcher files and are accepted for the callers'
// sake.
//
// CreateDesktopShortcut creates "<desktop>/<displayName>.desktop" (the user's desktop folder,
// created if missing) described by the display name and returns its path, or null (with a trace
// line) on failure. The returned text lives in one process-wide buffer that the next call
// overwrites.
#pragma once

#include <cstdint>

namespace telvane {

bool CreateShellLink(const char* target, const char* arguments, const char* folder,
                     const char* linkName, const char* iconPath, std::uint16_t hotkey,
                     const char* description, int showCommand);

const char* CreateDesktopShortcut(const char* target, const char* arguments,
                                  const char* displayName, const char* iconPath);

}  // namespace telvane
