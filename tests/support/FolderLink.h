// FolderLink: plants a link to a folder, for tests of what the installer does with links planted
// in its tree. Returns an empty text when the link is there, else why it could not be made (the
// caller skips then).
// Linux: a symbolic link to `target`.
// Windows: a directory symbolic link (CreateSymbolicLinkW), when the system makes one that reads
// back as a reparse point. Wine's CreateSymbolicLinkW reports success and makes nothing, and Wine
// cannot set a mount point (junction) either; there the link is a Linux symbolic link with the
// target's relative path, extracted by 7zz (through the process broker) from a one-entry tar.
// Wine shows a Linux link to a folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT, the way
// Windows shows a junction, and removes it as itself; what it points at it follows like Windows.
#pragma once

#include <filesystem>
#include <string>

namespace telvane::test {

std::string PlantFolderLink(const std::filesystem::path& target,
                            const std::filesystem::path& link);

}  // namespace telvane::test
