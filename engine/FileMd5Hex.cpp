#include "FileMd5Hex.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/Md5.h"

namespace telvane {

std::string FileMd5Hex(const std::string& path) {
  // A folder is no file to open (it opens for reading here, but has no bytes to digest).
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::string();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string();
  // Large reads keep the digest at the speed of the hash rather than of the calls.
  constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::setvbuf(file, nullptr, _IONBF, 0);
  Md5 md5;
  for (;;) {
    const std::size_t got = std::fread(block.get(), 1, kBlock, file);
    if (got > 0) md5.Update(block.get(), got);
    if (got < kBlock) break;  // end of file or a read error
  }
  std::fclose(file);
  return md5.HexDigest();
}

}  // namespace telvane
