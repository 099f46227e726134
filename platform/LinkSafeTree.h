// LinkSafeTree: file operations below one folder (the root) that never pass through a symbolic link
// or, on Windows, a reparse point (junction, symbolic link, mount point). The root is what the
// caller chose: it is resolved once, when the tree is opened (links above it and the root itself
// are followed then, as the user's own choice); every component below it is walked link-free.
//
// Paths are narrow texts (UTF-8; on Windows a text that is not UTF-8 is read in the ANSI code
// page) that name the root itself or lie below it: the root's text, a separator, then components
// separated by '/' (or '\' on Windows). A path outside the root, or with a ".." component, fails
// with EXDEV. Results are 0 or an errno value.
//
// What a link in the way does:
//   MakeFolders, NewFile, Rename (the folders above the new name): a link where a folder is
//     needed is removed (the link itself, never its target) and replaced by a real folder;
//   NewFile, Rename, Remove, RemoveAll: a link as the last component is removed or replaced as
//     itself;
//   Kind, OpenRead, Remove, RemoveAll: a path that reaches through a link names nothing (kMissing,
//     ENOENT, 0): nothing behind a link is read or removed.
// Linux: the root is held open; every call walks from it with openat (O_NOFOLLOW | O_DIRECTORY),
// mkdirat, unlinkat and renameat, so a link planted during the walk fails the call instead of
// redirecting it. Windows: each component's attributes are checked for FILE_ATTRIBUTE_REPARSE_POINT
// before the call is made on the path (the file itself is made with CREATE_NEW and opened with
// FILE_FLAG_OPEN_REPARSE_POINT).
// Calls may be made from several threads at once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace telvane {

class LinkSafeTree {
 public:
  enum class Kind { kMissing, kFile, kFolder, kLink, kOther };

  // Whether opening makes a missing root (with its parents) or only opens an existing folder.
  enum class Opening { kMakeMissing, kExistingOnly };

  // Opens `root` (made with its missing parents when it does not exist, unless kExistingOnly);
  // Error() says whether that worked.
  explicit LinkSafeTree(const std::string& root, Opening opening = Opening::kMakeMissing);
  ~LinkSafeTree();
  LinkSafeTree(const LinkSafeTree&) = delete;
  LinkSafeTree& operator=(const LinkSafeTree&) = delete;

  int Error() const { return error_; }
  const std::string& Root() const { return root_; }
  // Whether `path` is the root or lies below it (lexically: no ".." component).
  bool Contains(const std::string& path) const;

  // Makes `path` and every missing folder above it below the root (the system's default mode,
  // which the process umask limits). `made` (optional) tells whether the last one was made here.
  int MakeFolders(const std::string& path, bool* made = nullptr) const;
  // Sets the permission bits of the folder at `path` (Linux; nothing on Windows).
  int SetFolderMode(const std::string& path, unsigned mode) const;
  // A new file at `path` opened for binary writing: the folders above are made, whatever non-folder
  // entry is at the name is removed, the file is created exclusively. Null with errno on failure;
  // a folder at the name fails with EISDIR.
  std::FILE* NewFile(const std::string& path) const;
  // The file at `path` opened for binary reading, or null with errno (a link: ELOOP).
  std::FILE* OpenRead(const std::string& path) const;
  Kind KindOf(const std::string& path) const;
  // Moves the entry at `from` to `to`, replacing a file or link there in one step (never a folder).
  int Rename(const std::string& from, const std::string& to) const;
  // Removes the entry at `path` unless it is a folder with something in it; nothing there is 0.
  int Remove(const std::string& path) const;
  // Removes the entry at `path` with everything below it; nothing there is 0.
  int RemoveAll(const std::string& path) const;

 private:
  struct Handle;

  // The components of `path` below the root (none for the root itself); EXDEV when `path` is not
  // the root or below it.
  int Split(const std::string& path, std::vector<std::string>& parts) const;
  // Split for a file below the root: the tree's own error when it could not be opened, EISDIR
  // for the root itself.
  int SplitFile(const std::string& path, std::vector<std::string>& parts) const;
  // Makes (unless opening only) and opens root_ (the system's part); sets error_.
  void Open(Opening opening);

  std::string root_;  // as given, without trailing separators
  int error_ = 0;
  Handle* handle_ = nullptr;  // owned; made by Open
};

}  // namespace telvane
