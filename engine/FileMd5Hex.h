// FileMd5Hex: the MD5 digest of a file's bytes as 32 lowercase hexadecimal digits, or an empty
// text when the file cannot be opened (or is a folder) or a read fails. The second form reads the
// file below a LinkSafeTree's root without following any link (a link names no file there).
// FileSha256Hex is the same with SHA-256 (64 digits). FileMd5AndSha256Hex gives both from one read
// of the file; false, with both texts empty, when it cannot be read.
#pragma once

#include <string>

namespace telvane {

class LinkSafeTree;

std::string FileMd5Hex(const std::string& path);
std::string FileMd5Hex(const LinkSafeTree& tree, const std::string& path);
std::string FileSha256Hex(const std::string& path);
bool FileMd5AndSha256Hex(const std::string& path, std::string& md5, std::string& sha256);
bool FileMd5AndSha256Hex(const LinkSafeTree& tree, const std::string& path, std::string& md5,
                         std::string& sha256);

}  // namespace telvane
