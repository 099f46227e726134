// CreateNewFile: opens a fresh file for writing at `path` without ever writing through a link.
// Whatever non-folder entry sits at the path (a file, a link, a device node) is removed first
// without following it; the file is then created exclusively and without following links, so a
// link planted in between fails the call instead of redirecting the data. A folder in the way is
// left alone and fails the call.
//
// Returns a binary write stream (the caller checks every write, flush and close), or null with
// errno set.
// Linux: unlink, then open with O_CREAT | O_EXCL | O_NOFOLLOW.
// Windows: the entry is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and deleted through that
// handle (a read-only flag is cleared first), then CreateFileW with CREATE_NEW. A path that is
// valid UTF-8 is read as UTF-8, any other in the ANSI code page.
#pragma once

#include <cstdio>
#include <string>

namespace telvane {

std::FILE* CreateNewFile(const std::string& path);

}  // namespace telvane
