/*
 * Makes a folder link for a test and returns an empty string, or the reason when it could not. The
 * Windows call is tried first; if no link appears, a small tar archive holding just the link is
 * written and unpacked by 7zz. Either way the result is judged by looking at the link itself.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/WideText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FolderLink.h"
#include "tests/support/HostPath.h"

namespace telvane::test {

namespace fs = std::filesystem;

namespace {

bool IsFolderLink(const fs::path& link) {
  const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A ustar archive with one symbolic link entry `name` -> `target`.
std::string TarWithLink(const std::string& name, const std::string& target) {
  std::string header(512, '\0');
  std::memcpy(&header[0], name.data(), name.size());
  std::memcpy(&header[100], "0000777", 7);
  std::memcpy(&header[108], "0000000", 7);
  std::memcpy(&header[116], "0000000", 7);
  std::memcpy(&header[124], "00000000000", 11);
  std::memcpy(&header[136], "00000000000", 11);
  header[156] = '2';
  std::memcpy(&header[157], target.data(), target.size());
  std::memcpy(&header[257], "ustar", 6);
  std::memcpy(&header[263], "00", 2);
  // The checksum is taken with its own field read as eight blanks, so this follows all other
  // fields. The sum is at most 512 * 255 = 130560, octal 377000, which fits six digits.
  std::memset(&header[148], ' ', 8);
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  std::memcpy(&header[148], checksum, 7);  // six digits, a zero, then the blank left there
  // Two zero blocks of 512 bytes end a tar archive.
  return header + std::string(1024, '\0');
}

}  // namespace

std::string PlantFolderLink(const fs::path& target, const fs::path& link) {
  if (CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY |
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      IsFolderLink(link)) {
    return std::string();
  }
  const std::string name = WideToUtf8(link.filename().wstring());
  const std::string relative = WideToUtf8(fs::relative(target, link.parent_path()).generic_wstring());
  // Both header fields hold 100 bytes; staying below that keeps a closing zero and stops memcpy
  // from running into the next field.
  if (name.size() >= 100 || relative.empty() || relative.size() >= 100) return "link name too long";
  const fs::path tar = link.parent_path().parent_path() / (name + ".link.tar");
  {
    std::ofstream out(tar, std::ios::binary);
    out << TarWithLink(name, relative);
    if (!out.flush()) return "cannot write " + tar.string();
  }
  // "7zz" has neither drive nor ".exe", so it goes to the broker. The folder is converted here
  // because, behind "-o", the argument is no longer an absolute path the broker would convert.
  const int code = ChildProcess::Run({"7zz", "x", "-y", "-bd", "-snld20",
                                      "-o" + HostPath::ToLinux(link.parent_path().string()),
                                      tar.string()});
  std::error_code ec;
  fs::remove(tar, ec);
  if (!IsFolderLink(link)) {
    return "no folder link here: CreateSymbolicLinkW made none and 7zz gave " +
           std::to_string(code);
  }
  return std::string();
}

}  // namespace telvane::test
