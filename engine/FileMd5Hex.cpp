#include "FileMd5Hex.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/Md5.h"
#include "platform/NativePath.h"

namespace telvane {

std::string FileMd5Hex(const std::string& path) {
  const std::filesystem::path file = NativePath::FromText(path);
  // A folder is no file to open (it opens for reading here, but has no bytes to digest).
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return std::string();
  // Large reads keep the digest at the speed of the hash rather than of the calls.
  constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  in.open(file, std::ios::binary);
  if (!in) return std::string();
  Md5 md5;
  while (in) {
    in.read(block.get(), static_cast<std::streamsize>(kBlock));
    const std::streamsize got = in.gcount();
    if (got > 0) md5.Update(block.get(), static_cast<std::size_t>(got));
  }
  // A read error is no digest of the file: the caller sees a failure, not a wrong value.
  if (in.bad()) return std::string();
  return md5.HexDigest();
}

}  // namespace telvane
