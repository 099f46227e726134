/*
 * Holds one output stream together with the offset it has reached, so that consecutive blocks need
 * no seek. Both Create overloads pass their new stream to Adopt, and Write answers EBADF until
 * that has succeeded. Discard closes the stream before it removes the file, through the tree when
 * one was given.
 */
#include "platform/ExtractedFile.h"

#include <cerrno>

#include "platform/CreateNewFile.h"
#include "platform/LinkSafeTree.h"

namespace telvane {

int ExtractedFile::Create(const std::string& path, char* buffer, std::size_t bufferSize) {
  // Cleared so that Adopt reports EIO, not a stale error, when opening fails without setting
  // errno.
  errno = 0;
  return Adopt(CreateNewFile(path), nullptr, path, buffer, bufferSize);
}

int ExtractedFile::Create(const LinkSafeTree& tree, const std::string& path, char* buffer,
                          std::size_t bufferSize) {
  errno = 0;
  return Adopt(tree.NewFile(path), &tree, path, buffer, bufferSize);
}

ExtractedFile::~ExtractedFile() {
  if (out_ != nullptr) std::fclose(out_);
}

void ExtractedFile::Discard() {
  if (out_ != nullptr) std::fclose(out_);
  out_ = nullptr;
  if (!path_.empty()) {
    if (tree_ != nullptr) {
      tree_->Remove(path_);
    } else {
      RemoveCreated(path_);
    }
  }
  // Forgotten so that a second Discard cannot remove a later file at this path.
  path_.clear();
}

int ExtractedFile::Write(std::int64_t offset, const void* data, std::size_t size) {
  if (out_ == nullptr) return EBADF;
  errno = 0;
  // After 100 bytes at offset 0, a block at 100 goes straight on; one at 300 seeks first.
  if (offset != position_) {
    if (SeekTo(out_, offset) != 0) return errno != 0 ? errno : EIO;
    position_ = offset;
  }
  if (size > 0 && std::fwrite(data, 1, size, out_) != size) return errno != 0 ? errno : EIO;
  position_ += static_cast<std::int64_t>(size);
  return 0;
}

int ExtractedFile::Adopt(std::FILE* out, const LinkSafeTree* tree, const std::string& path,
                         char* buffer, std::size_t bufferSize) {
  if (out == nullptr) return errno != 0 ? errno : EIO;
  out_ = out;
  tree_ = tree;
  path_ = path;
  position_ = 0;
  // setvbuf must come before any other operation on the stream.
  if (buffer != nullptr) {
    std::setvbuf(out_, buffer, _IOFBF, bufferSize);
  } else {
    std::setvbuf(out_, nullptr, _IONBF, 0);
  }
  return 0;
}

}  // namespace telvane
