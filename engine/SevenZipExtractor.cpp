#include "engine/SevenZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/ExtractedFile.h"
#include "platform/NativePath.h"
#include "platform/PathRules.h"
#include "platform/ScrambledLiteral.h"
#include "platform/Utf8LocaleScope.h"
#include "platform/WideText.h"

namespace telvane {

namespace fs = std::filesystem;

namespace {

// Archive reads move data in blocks of this size. File writes take the decoder's blocks (64 KiB)
// as they come, unbuffered: a block is written while it is still in the processor's cache, where
// gathering blocks in a large stream buffer first doubled the kernel's share of the extraction.
constexpr std::size_t kReadBlock = 1 << 20;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// The entry's path as UTF-8, or false when the archive holds none that can be read. The wide form
// comes first: on Windows libarchive keeps a 7z name (UTF-16) as it is, while its UTF-8 form passes
// through the ANSI code page there and loses every character the code page lacks.
bool EntryPath(archive_entry* entry, std::string& path) {
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
    path = WideToUtf8(wide);
    return true;
  }
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
    path = utf8;
    return true;
  }
  return false;
}

// The path with the system's separator between its components: 7z stores '/', and on Windows a
// path is given with '\\', as the system names it.
std::string WithNativeSeparators(std::string path) {
  if (NativePath::Separator() != '/') {
    std::replace(path.begin(), path.end(), '/', NativePath::Separator());
  }
  return path;
}

bool IsDirectoryEntry(archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFDIR;
}

// File-system paths from UTF-8 texts (the same bytes on Linux, the wide form on Windows), for
// lexical checks of entry paths.
fs::path Utf8Path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Why an entry may not be extracted into the target directory (empty: it may). Only plain files
// and directories whose paths the system's path rules accept qualify; a file must lie strictly
// below the target: "./", "sub/." or "sub/" name a folder, and clearing the way for such a file
// would empty that folder.
std::string UnsafeEntryReason(archive_entry* entry, const std::string& path) {
  const auto type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR) {
    return TV_TEXT("refused entry (link or special file): ").str() + path;
  }
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) {
    return TV_TEXT("refused entry (link): ").str() + path;
  }
  const std::string outside = TV_TEXT("refused entry (outside the target folder): ").str() + path;
  const PathFault fault = PathRules::Check(path);
  if (fault == PathFault::kOutside) return outside;
  if (fault != PathFault::kNone) {
    return TV_TEXT("refused entry (").str() + PathRules::Describe(fault) + "): " + path;
  }
  if (type == AE_IFREG) {
    const fs::path normal = Utf8Path(path).lexically_normal();
    if (normal.empty() || normal == "." || !normal.has_filename()) return outside;
  }
  return std::string();
}

// An entry already listed, under its same-file key.
struct SeenEntry {
  std::string path;
  bool directory = false;
};

// Why an entry may not be extracted next to those listed before it (empty: it may): where names
// differ only in letter case or separators they name one file, and a file would replace another
// entry's file or folder. The very same path again, and folders merging, stay allowed.
std::string SameFileReason(archive_entry* entry, const std::string& path,
                           std::map<std::string, SeenEntry>& seen) {
  const bool directory = IsDirectoryEntry(entry);
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
    trimmed.pop_back();
  }
  const auto [earlier, isNew] =
      seen.emplace(PathRules::SameFileKey(trimmed), SeenEntry{trimmed, directory});
  if (isNew || earlier->second.path == trimmed || (directory && earlier->second.directory)) {
    return std::string();
  }
  return TV_TEXT("refused entry (same file as ").str() + earlier->second.path + "): " + path;
}

// A directory entry that names the target directory itself ("." or "./").
bool IsTargetItself(const std::string& path) {
  return Utf8Path(path).lexically_normal() == fs::path(".");
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == NativePath::Separator())) {
    path.pop_back();
  }
  return path;
}

std::string JoinTarget(const std::string& directory, const std::string& entryPath) {
  if (directory.empty()) return entryPath;
  const char last = directory.back();
  if (last == '/' || last == '\\') return directory + entryPath;
  return directory + NativePath::Separator() + entryPath;
}

int SystemError(int fallback) {
  return errno != 0 ? errno : fallback;
}

std::string ErrorText(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Permission bits only; set-id and sticky bits from an archive are never applied. An archive
// without Unix modes (made on Windows, or without attributes) reads as 0666 for a file and 0777
// for a folder (0444 / 0555 when marked read-only): such an entry gets the default bits instead,
// limited by the umask, never writable by others.
unsigned PermissionBits(archive_entry* entry) {
  const bool folder = IsDirectoryEntry(entry);
  const unsigned stored = static_cast<unsigned>(archive_entry_perm(entry) & 0777);
  const bool noMode =
      folder ? (stored == 0777 || stored == 0555) : (stored == 0666 || stored == 0444);
  if (noMode) return stored & ExtractedFile::DefaultPermissions(folder);
  return stored;
}

// The 7z methods by their codec ID, for the line that says which one could not be decoded.
const char* MethodName(unsigned long id) {
  static const struct {
    unsigned long id;
    const char* name;
  } kMethods[] = {
      {0x00, "Copy"},          {0x03, "Delta"},          {0x0a, "ARM64"},
      {0x0b, "RISCV"},         {0x21, "LZMA2"},          {0x020302, "Swap2"},
      {0x020304, "Swap4"},     {0x020308, "Swap8"},      {0x030101, "LZMA"},
      {0x030401, "PPMD"},      {0x03030103, "BCJ"},      {0x0303011b, "BCJ2"},
      {0x03030205, "PPC"},     {0x03030401, "IA64"},     {0x03030501, "ARM"},
      {0x03030701, "ARMT"},    {0x03030805, "SPARC"},    {0x040108, "Deflate"},
      {0x040109, "Deflate64"}, {0x040202, "BZip2"},      {0x04f71101, "ZSTD"},
      {0x04f71102, "Brotli"},  {0x04f71104, "LZ4"},      {0x04f71105, "LZ5"},
      {0x04f71106, "Lizard"},  {0x06f10701, "7zAES"},
  };
  for (const auto& method : kMethods) {
    if (method.id == id) return method.name;
  }
  return nullptr;
}

// The decoder's text for a failed entry; when it is about a method it cannot decode (it names
// the codec ID), the method is named first.
std::string DataFailureText(const char* decoderText, const std::string& entryPath) {
  const std::string text = decoderText != nullptr ? decoderText : TV_TEXT("data error").str();
  const std::string marker = TV_TEXT("codec ID: ").str();
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return text;
  char* end = nullptr;
  const unsigned long id = std::strtoul(text.c_str() + at + marker.size(), &end, 16);
  if (end == text.c_str() + at + marker.size()) return text;
  const char* name = MethodName(id);
  return TV_TEXT("method ").str() + (name != nullptr ? name : TV_TEXT("unknown").str()) +
         TV_TEXT(" cannot be decoded (").str() + text + "): " + entryPath;
}

// Two entry paths (UTF-8) that name the same place once normalised lexically.
bool SamePath(const std::string& a, const std::string& b) {
  return Utf8Path(a).lexically_normal() == Utf8Path(b).lexically_normal();
}

// The folder above a path text ("" when it has none), cut at its last separator: the text may
// hold a folder named in the ANSI code page on Windows, so it is not read as UTF-8 here.
std::string ParentText(const std::string& path) {
  const std::size_t cut = path.find_last_of(std::string("/") + NativePath::Separator());
  return cut == std::string::npos || cut == 0 ? std::string() : path.substr(0, cut);
}

// The times the archive holds for the entry.
StoredTimes EntryTimes(archive_entry* entry) {
  StoredTimes times;
  if (archive_entry_atime_is_set(entry)) {
    times.access = {true, archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
  }
  if (archive_entry_mtime_is_set(entry)) {
    times.modification = {true, archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  }
  if (archive_entry_birthtime_is_set(entry)) {
    times.creation = {true, archive_entry_birthtime(entry), archive_entry_birthtime_nsec(entry)};
  }
  return times;
}

}  // namespace

void SevenZipExtractor::SetArchivePath(const std::wstring& path) {
  wideArchivePath_ = path;
  archivePath_ = WideToUtf8(path);
}

int SevenZipExtractor::Fail(int code, const std::string& text) {
  lastError_ = text;
  return code;
}

int SevenZipExtractor::OpenArchive(archive** out) {
  *out = nullptr;
  ArchivePtr reader(archive_read_new());
  if (!reader) return Fail(kErrorOutOfMemory, TV_TEXT("out of memory").str());
  archive_read_support_format_7zip(reader.get());
  if (archive_read_open_filename_w(reader.get(), wideArchivePath_.c_str(), kReadBlock) !=
      ARCHIVE_OK) {
    const char* why = archive_error_string(reader.get());
    return Fail(kErrorBadArchive, why != nullptr ? why : TV_TEXT("not a 7z archive").str());
  }
  *out = reader.release();
  return 0;
}

int SevenZipExtractor::ListEntries(std::vector<ListedEntry>& entries) {
  archive* raw = nullptr;
  if (int code = OpenArchive(&raw); code != 0) return code;
  ArchivePtr reader(raw);
  std::map<std::string, SeenEntry> seen;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      const char* why = archive_error_string(reader.get());
      return Fail(kErrorBadArchive, why != nullptr ? why : TV_TEXT("damaged archive").str());
    }
    ListedEntry listed;
    if (!EntryPath(entry, listed.path))
      return Fail(kErrorBadArchive, TV_TEXT("entry without a path").str());
    if (std::string why = UnsafeEntryReason(entry, listed.path); !why.empty()) {
      return Fail(kErrorUnsafeEntry, why);
    }
    if (std::string why = SameFileReason(entry, listed.path, seen); !why.empty()) {
      return Fail(kErrorUnsafeEntry, why);
    }
    listed.size =
        archive_entry_size(entry) > 0 ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    entries.push_back(std::move(listed));
  }
  return 0;
}

int SevenZipExtractor::ListEntryPaths(std::vector<std::string>& paths) {
  lastError_.clear();
  Utf8LocaleScope utf8Names;
  std::vector<ListedEntry> listed;
  if (int code = ListEntries(listed); code != 0) return code;
  for (ListedEntry& entry : listed) paths.push_back(std::move(entry.path));
  return 0;
}

int SevenZipExtractor::ExtractArchive(const std::wstring& directory, ProgressCallback* callback) {
  return Extract(WideToUtf8(directory), directory, callback);
}

int SevenZipExtractor::ExtractInto(const std::string& directory, ProgressCallback* callback) {
  return Extract(directory, NativePath::ToWide(directory), callback);
}

int SevenZipExtractor::Extract(const std::string& target, const std::wstring& directory,
                               ProgressCallback* callback) {
  ProgressCallback noProgress;
  ProgressCallback& progress = callback != nullptr ? *callback : noProgress;
  lastError_.clear();
  Utf8LocaleScope utf8Names;

  // The archive file itself must open before anything else.
  errno = 0;
  if (std::ifstream probe(Utf8Path(archivePath_), std::ios::binary); !probe) {
    return Fail(kErrorOpenFailed, TV_TEXT("cannot open ").str() + archivePath_ + ": " +
                                      ErrorText(SystemError(kErrorOpenFailed)));
  }

  std::vector<ListedEntry> listed;
  if (int code = ListEntries(listed); code != 0) return code;

  // A callback that declines the count only goes without the list; the extraction still runs.
  if (progress.OnItemCount(static_cast<std::uint32_t>(listed.size()))) {
    std::vector<std::wstring> names;
    std::vector<std::uint64_t> sizes;
    names.reserve(listed.size());
    sizes.reserve(listed.size());
    for (const ListedEntry& e : listed) {
      names.push_back(Utf8ToWide(e.path));
      sizes.push_back(e.size);
    }
    if (!progress.OnItemList(names, sizes)) return 0;
  }

  std::uint64_t total = 0;
  for (const ListedEntry& e : listed) total += e.size;
  progress.OnTotal(directory, total);

  // Without the caller's tree, nothing below the target directory is reached through a link.
  std::unique_ptr<LinkSafeTree> own;
  const LinkSafeTree* tree = tree_;
  if (tree == nullptr) {
    own = std::make_unique<LinkSafeTree>(target);
    tree = own.get();
  }
  written_.clear();
  return ExtractEntries(*tree, target, directory, progress);
}

int SevenZipExtractor::PlaceEntries(const std::string& directory, const std::string& keep) {
  if (tree_ == nullptr || staging_.empty()) return 0;
  const LinkSafeTree& tree = *tree_;
  for (const WrittenEntry& entry : written_) {
    const std::string from = StripTrailingSlashes(JoinTarget(staging_, entry.path));
    const std::string to = StripTrailingSlashes(JoinTarget(directory, entry.path));
    if (entry.directory) {
      // A folder that is there keeps its permissions; one made here gets the stored ones.
      bool made = false;
      if (tree.KindOf(to) != LinkSafeTree::Kind::kFolder && tree.MakeFolders(to, &made) == 0 &&
          made) {
        tree.SetFolderMode(to, entry.permissions);
      }
      continue;
    }
    if (!keep.empty() && SamePath(entry.path, keep)) continue;
    // The same path written twice: the later write replaced the earlier one in the staging folder.
    if (tree.KindOf(from) != LinkSafeTree::Kind::kFile) continue;
    if (tree.KindOf(to) == LinkSafeTree::Kind::kFolder) {
      if (int code = tree.RemoveAll(to); code != 0) {
        std::printf(TV_TEXT("移除路径失败:%s\n").c_str(), to.c_str());
        return Fail(code, TV_TEXT("cannot remove ").str() + to + ": " + ErrorText(code));
      }
    }
    if (int code = tree.Rename(from, to); code != 0) {
      return Fail(code, TV_TEXT("cannot move ").str() + from + TV_TEXT(" to ").str() + to + ": " +
                            ErrorText(code));
    }
  }
  return 0;
}

int SevenZipExtractor::ExtractEntries(const LinkSafeTree& tree, const std::string& directory,
                                      const std::wstring& wideDirectory,
                                      ProgressCallback& callback) {
  // Where the data goes: the target itself, or the staging folder that mirrors it.
  const std::string base = staging_.empty() ? directory : staging_;
  archive* raw = nullptr;
  if (int code = OpenArchive(&raw); code != 0) return code;
  ArchivePtr reader(raw);

  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      const char* why = archive_error_string(reader.get());
      return Fail(kErrorBadArchive, why != nullptr ? why : TV_TEXT("damaged archive").str());
    }

    std::string entryPath;
    if (!EntryPath(entry, entryPath)) {
      std::fputs(TV_TEXT("获取数据失败\n").c_str(), stdout);
      return Fail(kErrorBadArchive, TV_TEXT("cannot read entry data").str());
    }
    if (std::string why = UnsafeEntryReason(entry, entryPath); !why.empty()) {
      return Fail(kErrorUnsafeEntry, why);
    }
    entryPath = WithNativeSeparators(entryPath);
    const bool isDirectory = IsDirectoryEntry(entry);
    const std::uint64_t size =
        archive_entry_size(entry) > 0 ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    std::string fullPath;  // empty: nothing was written for this entry

    if (isDirectory) {
      fullPath = StripTrailingSlashes(JoinTarget(directory, entryPath));
      std::printf(TV_TEXT("DirBegin:%s\n").c_str(), fullPath.c_str());
      // The target itself ("." or "./") stays as it is; a folder that already exists keeps its
      // permissions, only one made here gets the stored ones. A link in its place is replaced.
      if (!IsTargetItself(entryPath)) {
        const std::string folder = StripTrailingSlashes(JoinTarget(base, entryPath));
        const unsigned permissions = PermissionBits(entry) | 0700;
        bool made = false;
        if (tree.KindOf(folder) != LinkSafeTree::Kind::kFolder &&
            tree.MakeFolders(folder, &made) == 0 && made) {
          tree.SetFolderMode(folder, permissions);
        }
        written_.push_back({StripTrailingSlashes(entryPath), true, permissions});
      }
    } else {
      std::wstring wideEntry = Utf8ToWide(entryPath);
      if (!callback.OnItemStart(wideDirectory, wideEntry)) {
        return Fail(kErrorCancelled, TV_TEXT("cancelled before ").str() + entryPath);
      }
      if (!wideEntry.empty()) {
        const std::string chosen = WideToUtf8(wideEntry);
        if (chosen != entryPath) {
          entryPath = chosen;
          if (std::string why = UnsafeEntryReason(entry, entryPath); !why.empty()) {
            return Fail(kErrorUnsafeEntry, why);
          }
        }
        fullPath = JoinTarget(directory, entryPath);
        std::printf(TV_TEXT("FileBegin:%s\n").c_str(), fullPath.c_str());

        const std::string writePath = JoinTarget(base, entryPath);
        if (int code = tree.RemoveAll(writePath); code != 0) {
          std::printf(TV_TEXT("移除路径失败:%s\n").c_str(), writePath.c_str());
          return Fail(code, TV_TEXT("cannot remove ").str() + writePath + ": " + ErrorText(code));
        }
        const std::string parent = ParentText(writePath);
        if (!parent.empty()) {
          if (int code = tree.MakeFolders(parent); code != 0) {
            std::printf(TV_TEXT("创建目录失败:%s\n").c_str(), parent.c_str());
            return Fail(kErrorCreateFailed, TV_TEXT("cannot create folder ").str() + parent +
                                                ": " + ErrorText(code));
          }
        }
        if (int code = WriteFileData(tree, reader.get(), entry, entryPath, writePath);
            code != 0) {
          return code;
        }
        written_.push_back({entryPath, false, PermissionBits(entry)});
      }
    }

    if (fullPath.empty()) {
      std::fputs(TV_TEXT("AllDone\n").c_str(), stdout);
      callback.OnFinished(wideDirectory);
      continue;
    }
    std::printf(TV_TEXT("FileDone:%s\n").c_str(), fullPath.c_str());
    const std::wstring wideFull = Utf8ToWide(fullPath);
    if (!callback.ShouldContinue(wideFull, size)) {
      return Fail(kErrorCancelled, TV_TEXT("cancelled after ").str() + fullPath);
    }
    callback.OnItemDone(wideFull, size);
  }
  callback.OnFinished(wideArchivePath_);
  return 0;
}

int SevenZipExtractor::WriteFileData(const LinkSafeTree& tree, archive* reader,
                                     archive_entry* entry, const std::string& entryPath,
                                     const std::string& fullPath) {
  ExtractedFile out;
  if (int code = out.Create(tree, fullPath, nullptr, 0); code != 0) {
    if (code == ENOMEM) {  // no memory for the file's output stream
      std::fputs(TV_TEXT("内存不足\n").c_str(), stdout);
      return Fail(kErrorOutOfMemory, TV_TEXT("out of memory").str());
    }
    std::printf(TV_TEXT("创建文件失败:%s\n").c_str(), fullPath.c_str());
    return Fail(code, TV_TEXT("cannot create ").str() + fullPath + ": " + ErrorText(code));
  }

  int failure = 0;
  std::string why;
  const std::string cannotWrite = TV_TEXT("cannot write ").str();
  std::int64_t end = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t length = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(reader, &block, &length, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      failure = kErrorDataFailed;
      why = DataFailureText(archive_error_string(reader), entryPath);
      break;
    }
    if (int code = out.Write(offset, block, length); code != 0) {
      failure = code;
      why = cannotWrite + fullPath + ": " + ErrorText(code);
      break;
    }
    end = offset + static_cast<std::int64_t>(length);
  }
  // Every byte must have reached the file before it counts: the flush, the length (a trailing hole
  // still sets it) and the close decide as much as the writes do. Times and permission bits go to
  // the file this extraction made itself.
  if (failure == 0) {
    if (int code = out.Finish(end, EntryTimes(entry), PermissionBits(entry)); code != 0) {
      failure = code;
      why = cannotWrite + fullPath + ": " + ErrorText(code);
    }
  }
  if (failure != 0) {
    out.Discard();  // never leave a truncated file behind
    return Fail(failure, why);
  }
  return 0;
}

}  // namespace telvane
