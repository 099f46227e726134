#include "engine/FileMd5Hex.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/LinkSafeTree.h"
#include "platform/MessageDigest.h"
#include "platform/NativePath.h"

namespace telvane {

namespace {

// The digest of what is left to read in `in` (closed here), or empty on a read error.
std::string DigestAndClose(std::FILE* in, MessageDigest::Algorithm algorithm) {
  // Large reads keep the digest at the speed of the hash rather than of the calls.
  constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::setvbuf(in, nullptr, _IONBF, 0);
  MessageDigest digest(algorithm);
  std::size_t got = 0;
  while ((got = std::fread(block.get(), 1, kBlock, in)) > 0) digest.Update(block.get(), got);
  // A read error is no digest of the file: the caller sees a failure, not a wrong value.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  return failed ? std::string() : digest.HexDigest();
}

std::string FileDigestHex(const std::string& path, MessageDigest::Algorithm algorithm) {
  // A folder is no file to open (it opens for reading here, but has no bytes to digest).
  std::error_code ec;
  if (std::filesystem::is_directory(NativePath::FromText(path), ec)) return std::string();
  std::FILE* in = NativePath::Open(path, "rb");
  if (in == nullptr) return std::string();
  return DigestAndClose(in, algorithm);
}

}  // namespace

std::string FileMd5Hex(const std::string& path) {
  return FileDigestHex(path, MessageDigest::Algorithm::kMd5);
}

std::string FileSha256Hex(const std::string& path) {
  return FileDigestHex(path, MessageDigest::Algorithm::kSha256);
}

std::string FileMd5Hex(const LinkSafeTree& tree, const std::string& path) {
  std::FILE* in = tree.OpenRead(path);
  if (in == nullptr) return std::string();
  return DigestAndClose(in, MessageDigest::Algorithm::kMd5);
}

}  // namespace telvane
