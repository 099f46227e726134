// SevenZipExtractor: extracts every entry of a 7z archive into one directory, replacing what is in
// the way, and reports each entry to a ProgressCallback. Decoding is libarchive's (LZMA, LZMA2,
// PPMd, BCJ, BCJ2, deflate, bzip2); archives it cannot decode fail cleanly.
//
// Entries never land outside the target directory: an archive holding an absolute entry path, a
// ".." component, a file that is not strictly below the target (".", "./", "sub/." or "sub/" name
// folders), a link or a special file is refused before anything is written. A directory entry
// "." changes nothing. Files are created anew without following links; permission bits (never
// set-id bits) and times are applied only to what the extraction itself created; an entry without
// a Unix mode gets ExtractedFile::DefaultPermissions (the umask applies, never world-writable).
// Entry names are read as UTF-8 whatever the process locale. A file whose data did not reach the
// disk whole (a decoding error, a full disk: every write, the flush and the close are checked) is
// removed again, so no truncated file is left behind. Buffers have fixed sizes; no allocation
// follows a size the archive declares. A method the decoder lacks is named in the failure text.
//
// Every write, folder creation and removal goes through a LinkSafeTree: the caller's (SetTree), or
// one rooted at the target directory. No link below that root is ever followed.
//
// Direct extraction writes into the target directory; entries written before a failure stay.
// Staged extraction (SetStagingDirectory) writes the entries below the staging folder instead,
// while the lines still name the entries' places in the target directory; PlaceEntries then moves
// them into the target, so an archive that fails part-way changes nothing there.
//
// ExtractArchive returns 0 on success and a non-zero code otherwise (the constants below; failures
// of the file system give their errno); GetLastErrorText then says why in one line (the refused
// entry's name, the system error or the decoder's message). It prints the installer's per-entry
// lines on standard output. One object per extraction; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ProgressCallback.h"
#include "platform/LinkSafeTree.h"

struct archive;
struct archive_entry;

namespace telvane {

class SevenZipExtractor {
 public:
  static constexpr int kErrorOpenFailed = 110;
  static constexpr int kErrorCreateFailed = 1631;
  static constexpr int kErrorOutOfMemory = 14;
  static constexpr int kErrorBadArchive = 13;
  static constexpr int kErrorDataFailed = 23;
  static constexpr int kErrorUnsafeEntry = 161;
  static constexpr int kErrorCancelled = 1223;

  void SetArchivePath(const std::wstring& path);
  // The tree every write goes through (kept by the caller); its root must hold the target
  // directory and the staging folder.
  void SetTree(const LinkSafeTree* tree) { tree_ = tree; }
  // Writes the entries below `staging` (UTF-8) rather than the target directory.
  void SetStagingDirectory(const std::string& staging) { staging_ = staging; }
  int ExtractArchive(const std::wstring& directory, ProgressCallback* callback);
  // The same with the directory as a narrow path text (the engine's, which on Windows may be in
  // the ANSI code page), so it meets the tree's root as the same text.
  int ExtractInto(const std::string& directory, ProgressCallback* callback);

  // After a successful staged extraction: moves every written entry into `directory` (the same
  // text as given to the extraction), in archive order, except the entry `keep` (an entry path,
  // compared after lexical normalisation), which stays in the staging folder. A folder entry
  // becomes a real folder there (its stored mode when made here); a file replaces what is in its
  // way. Non-zero (with the reason in GetLastErrorText) when a move fails; the moves before it
  // stay.
  int PlaceEntries(const std::string& directory, const std::string& keep);

  // The entry paths of the archive (UTF-8, as stored), as ExtractArchive lists them before writing
  // anything; non-zero as ExtractArchive would fail before writing anything (an archive that
  // cannot be opened or read, an entry that would be refused).
  int ListEntryPaths(std::vector<std::string>& paths);

  // Why the last extraction failed (entry names and system texts as they are; not yet escaped).
  const std::string& GetLastErrorText() const { return lastError_; }

 private:
  struct ListedEntry {
    std::string path;  // UTF-8, as stored
    std::uint64_t size = 0;
  };
  // An entry written by a staged extraction.
  struct WrittenEntry {
    std::string path;  // relative, with the system's separators
    bool directory = false;
    unsigned permissions = 0;
  };

  int OpenArchive(archive** out);
  int ListEntries(std::vector<ListedEntry>& entries);
  int Extract(const std::string& directory, const std::wstring& wideDirectory,
              ProgressCallback* callback);
  int ExtractEntries(const LinkSafeTree& tree, const std::string& directory,
                     const std::wstring& wideDirectory, ProgressCallback& callback);
  int WriteFileData(const LinkSafeTree& tree, archive* reader, archive_entry* entry,
                    const std::string& entryPath, const std::string& fullPath);
  int Fail(int code, const std::string& text);

  std::string archivePath_;  // UTF-8
  std::wstring wideArchivePath_;
  std::string lastError_;
  const LinkSafeTree* tree_ = nullptr;
  std::string staging_;  // UTF-8; empty: direct extraction
  std::vector<WrittenEntry> written_;
};

}  // namespace telvane
