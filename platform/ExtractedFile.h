// ExtractedFile: one file an archive extraction writes. Create makes it with CreateNewFile's
// safety (what is in the way is removed without following links; a folder in the way fails) or,
// given a LinkSafeTree, with no link followed anywhere below the tree's root; Write
// puts bytes at an offset (a gap is left as a hole the system fills with zeros), and Finish
// flushes, sets the final length, applies the stored times and permission bits, and closes. Every
// write, the flush, the length and the close decide success; the times and permissions are best
// effort. Results are 0 or an errno value. A file left unfinished is closed by the destructor (its
// removal is the caller's choice). Linux: stdio over the descriptor; futimens sets access and
// modification times (a creation time cannot be set); fchmod sets the permission bits. Windows:
// stdio over the file handle; SetFileTime sets creation, access and modification times; permission
// bits are not applied (a read-only flag would stop the installer from replacing the file later).
//
// DefaultPermissions is what an entry gets when the archive carries no Unix mode (an archive made
// on Windows, or without attributes): 0666 for a file, 0777 for a folder, limited by the process
// umask as 7-Zip and tar do, and never writable by others whatever the umask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace telvane {

class LinkSafeTree;

// A time stored in an archive: seconds and nanoseconds since 1970-01-01 UTC, when `set`.
struct StoredTime {
  bool set = false;
  std::int64_t seconds = 0;
  long nanoseconds = 0;
};

struct StoredTimes {
  StoredTime access;
  StoredTime modification;
  StoredTime creation;
};

class ExtractedFile {
 public:
  ExtractedFile() = default;
  ~ExtractedFile();
  ExtractedFile(const ExtractedFile&) = delete;
  ExtractedFile& operator=(const ExtractedFile&) = delete;

  // `path` is UTF-8; `buffer` (kept by the caller until Finish) is the stream's write buffer.
  // Without one the stream is unbuffered: each Write goes to the file at once, straight from the
  // caller's bytes (for callers that write large blocks).
  int Create(const std::string& path, char* buffer, std::size_t bufferSize);
  // The same below `tree`'s root (kept by the caller until the object goes).
  int Create(const LinkSafeTree& tree, const std::string& path, char* buffer,
             std::size_t bufferSize);
  int Write(std::int64_t offset, const void* data, std::size_t size);
  // `length` is the entry's full length (a trailing hole still counts); `permissions` are the
  // low nine mode bits. The file is closed afterwards whatever the result.
  int Finish(std::int64_t length, const StoredTimes& times, unsigned permissions);
  // Closes (when still open) and removes the file this object created.
  void Discard();

  // Removes whatever is at `path` (UTF-8) - a file, a link, a folder with everything in it -
  // without following any link: a link is removed itself, never what it points at. 0 when
  // nothing is there afterwards, else an errno value.
  static int ClearWay(const std::string& path);

  // Permission bits for an entry without a Unix mode (see above).
  static unsigned DefaultPermissions(bool folder);

 private:
  // The system's own calls: move `file` to `offset` (0 or failure with errno), remove a file made
  // without a tree.
  static int SeekTo(std::FILE* file, std::int64_t offset);
  static void RemoveCreated(const std::string& path);
  // Takes the file a Create call opened (null: that call's errno, else EIO).
  int Adopt(std::FILE* out, const LinkSafeTree* tree, const std::string& path, char* buffer,
            std::size_t bufferSize);

  std::FILE* out_ = nullptr;
  const LinkSafeTree* tree_ = nullptr;  // where the file was made, when given
  std::string path_;  // the file created, empty before
  std::int64_t position_ = 0;
};

}  // namespace telvane
