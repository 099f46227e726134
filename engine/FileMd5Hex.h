// FileMd5Hex: the MD5 digest of a file's bytes as 32 lowercase hexadecimal digits, or an empty
// text when the file cannot be opened
// (or is a folder). A read error ends the digest at the bytes read so far.
#pragma once

#include <string>

namespace telvane {

std::string FileMd5Hex(const std::string& path);

}  // namespace telvane
