// Desktop entry text and files, shared by the launcher and URL-handler layers of Linux.
//
// EscapeDesktopValue applies the file format's string escapes to a value (backslash, line breaks,
// tabs, a leading blank). QuoteExecArgument quotes one Exec argument by the Desktop Entry rules
// (double quotes; '"', '`', '$' and '\' escaped; '%' doubled so it is never a field code).
// SaveDesktopFile writes the content to a temporary name beside `path`, gives it `mode`, flushes
// it and renames it into place; it returns 0 or an errno value and leaves no temporary file.
#pragma once

#include <sys/types.h>

#include <string>

namespace telvane {

std::string EscapeDesktopValue(const std::string& text);
std::string QuoteExecArgument(const std::string& argument);
int SaveDesktopFile(const std::string& path, const std::string& content, mode_t mode);

}  // namespace telvane
