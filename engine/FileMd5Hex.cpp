#include "engine/FileMd5Hex.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/LinkSafeTree.h"
#include "platform/MessageDigest.h"
#include "platform/NativePath.h"

namespace telvane {

namespace {

// Feeds what is left to read in `in` (closed here) to `first` and, when given, `second`; false on
// a read error.
bool DigestAndClose(std::FILE* in, MessageDigest& first, MessageDigest* second) {
  // Large reads keep the digest at the speed of the hash rather than of the calls.
  constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::setvbuf(in, nullptr, _IONBF, 0);
  std::size_t got = 0;
  while ((got = std::fread(block.get(), 1, kBlock, in)) > 0) {
    first.Update(block.get(), got);
    if (second != nullptr) second->Update(block.get(), got);
  }
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  return !failed;
}

// The digest of what is left to read in `in` (closed here), or empty on a read error: a read
// error is no digest of the file, so the caller sees a failure, not a wrong value.
std::string DigestAndClose(std::FILE* in, MessageDigest::Algorithm algorithm) {
  MessageDigest digest(algorithm);
  return DigestAndClose(in, digest, nullptr) ? digest.HexDigest() : std::string();
}

// Both digests of one read of `in` (closed here); both empty on a read error.
bool BothDigestsAndClose(std::FILE* in, std::string& md5, std::string& sha256) {
  md5.clear();
  sha256.clear();
  if (in == nullptr) return false;
  MessageDigest md5Digest(MessageDigest::Algorithm::kMd5);
  MessageDigest shaDigest(MessageDigest::Algorithm::kSha256);
  if (!DigestAndClose(in, md5Digest, &shaDigest)) return false;
  md5 = md5Digest.HexDigest();
  sha256 = shaDigest.HexDigest();
  return true;
}

// The file at path opened for reading; null for a folder (it opens for reading here, but has no
// bytes to digest).
std::FILE* OpenFileForDigest(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(NativePath::FromText(path), ec)) return nullptr;
  return NativePath::Open(path, "rb");
}

std::string FileDigestHex(const std::string& path, MessageDigest::Algorithm algorithm) {
  std::FILE* in = OpenFileForDigest(path);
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

bool FileMd5AndSha256Hex(const std::string& path, std::string& md5, std::string& sha256) {
  return BothDigestsAndClose(OpenFileForDigest(path), md5, sha256);
}

bool FileMd5AndSha256Hex(const LinkSafeTree& tree, const std::string& path, std::string& md5,
                         std::string& sha256) {
  return BothDigestsAndClose(tree.OpenRead(path), md5, sha256);
}

std::string FileMd5Hex(const LinkSafeTree& tree, const std::string& path) {
  std::FILE* in = tree.OpenRead(path);
  if (in == nullptr) return std::string();
  return DigestAndClose(in, MessageDigest::Algorithm::kMd5);
}

}  // namespace telvane
