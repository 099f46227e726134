#include "platform/LinkSafeTree.h"

#include <cerrno>

#include "platform/NativePath.h"

namespace telvane {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == NativePath::Separator();
}

// The part of `path` after the root's text, or false when `path` does not start with the root
// followed by a separator (or end there).
bool BelowRoot(const std::string& root, const std::string& path, std::string& rest) {
  if (path.compare(0, root.size(), root) != 0) return false;
  rest = path.substr(root.size());
  // A root that ends in a separator ("/") is followed by the first component directly.
  if (!rest.empty() && !IsSeparator(rest.front()) && !(!root.empty() && IsSeparator(root.back())))
    return false;
  return true;
}

}  // namespace

LinkSafeTree::LinkSafeTree(const std::string& root, Opening opening) : root_(root) {
  // Trailing separators go; "/" and a drive's root ("C:\\") keep theirs.
  while (root_.size() > 1 && IsSeparator(root_.back())) root_.pop_back();
  if (root_.size() == 2 && root_[1] == ':') root_ += NativePath::Separator();
  if (root_.empty()) {
    error_ = ENOENT;
    return;
  }
  Open(opening);
}

bool LinkSafeTree::Contains(const std::string& path) const {
  std::vector<std::string> parts;
  return Split(path, parts) == 0;
}

int LinkSafeTree::Split(const std::string& path, std::vector<std::string>& parts) const {
  parts.clear();
  std::string rest;
  if (root_.empty() || !BelowRoot(root_, path, rest)) return EXDEV;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string part = rest.substr(start, end - start);
    if (part == "..") return EXDEV;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return 0;
}

int LinkSafeTree::SplitFile(const std::string& path, std::vector<std::string>& parts) const {
  if (handle_ == nullptr) return error_ != 0 ? error_ : EBADF;
  if (int e = Split(path, parts); e != 0) return e;
  return parts.empty() ? EISDIR : 0;
}

}  // namespace telvane
