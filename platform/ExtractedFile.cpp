#include "ExtractedFile.h"

#include <cerrno>

#include "CreateNewFile.h"
#include "LinkSafeTree.h"

namespace telvane {

int ExtractedFile::Create(const std::string& path, char* buffer, std::size_t bufferSize) {
  errno = 0;
  return Adopt(CreateNewFile(path), nullptr, path, buffer, bufferSize);
}

int ExtractedFile::Create(const LinkSafeTree& tree, const std::string& path, char* buffer,
                          std::size_t bufferSize) {
  errno = 0;
  return Adopt(tree.NewFile(path), &tree, path, buffer, bufferSize);
}

int ExtractedFile::Adopt(std::FILE* out, const LinkSafeTree* tree, const std::string& path,
                         char* buffer, std::size_t bufferSize) {
  if (out == nullptr) return errno != 0 ? errno : EIO;
  out_ = out;
  tree_ = tree;
  path_ = path;
  position_ = 0;
  if (buffer != nullptr) std::setvbuf(out_, buffer, _IOFBF, bufferSize);
  return 0;
}

}  // namespace telvane
