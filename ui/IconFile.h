// IconFile: writes an icon group of the program's own icon resources (IconResource) as an icon
// file: the 6-byte header with the group's image count, one 16-byte directory entry per image
// (the group entry's first 8 bytes, the image's byte size, its offset in the file), then the
// images' bytes in directory order. The file is written whole and renamed into place; false, with
// no file left behind, when the group or one of its images is missing or malformed or the file
// cannot be written.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

bool WriteIconFile(const std::string& path, int groupId);

}  // namespace telvane
