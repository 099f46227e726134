#include "SevenZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "WideText.h"
#include "platform/ExtractedFile.h"
#include "platform/NativePath.h"
#include "platform/PathRules.h"
#include "platform/ScrambledLiteral.h"
#include "platform/Utf8LocaleScope.h"

namespace telvane {

namespace fs = std::filesystem;

namespace {

// Archive reads and file writes move data in blocks of this size.
constexpr std::size_t kReadBlock = 1 << 20;
constexpr std::size_t kWriteBuffer = 4 << 20;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// The entry's path as UTF-8, or false when the archive holds none that can be read.
bool EntryPath(archive_entry* entry, std::string& path) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
    path = utf8;
    return true;
  }
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
    path = WideToUtf8(wide);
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

// File-system paths from the UTF-8 texts this extractor works in (the same bytes on Linux, the
// wide form on Windows).
fs::path Utf8Path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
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

// Permission bits only; set-id and sticky bits from an archive are never applied.
unsigned PermissionBits(archive_entry* entry) {
  return static_cast<unsigned>(archive_entry_perm(entry) & 0777);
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

  return ExtractEntries(WideToUtf8(directory), directory, progress);
}

int SevenZipExtractor::ExtractEntries(const std::string& directory,
                                      const std::wstring& wideDirectory,
                                      ProgressCallback& callback) {
  archive* raw = nullptr;
  if (int code = OpenArchive(&raw); code != 0) return code;
  ArchivePtr reader(raw);

  std::unique_ptr<char[]> buffer;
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
      // permissions, only one made here gets the stored ones.
      std::error_code ec;
      const fs::path folder = Utf8Path(fullPath);
      if (!IsTargetItself(entryPath) && !fs::exists(fs::symlink_status(folder, ec))) {
        fs::create_directories(folder, ec);
        if (!ec && fs::is_directory(fs::symlink_status(folder, ec))) {
          fs::permissions(folder,
                          static_cast<fs::perms>(PermissionBits(entry)) | fs::perms::owner_all,
                          fs::perm_options::replace, ec);
        }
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

        std::error_code ec;
        const fs::path file = Utf8Path(fullPath);
        if (int code = ExtractedFile::ClearWay(fullPath); code != 0) {
          std::printf(TV_TEXT("移除路径失败:%s\n").c_str(), fullPath.c_str());
          return Fail(code, TV_TEXT("cannot remove ").str() + fullPath + ": " + ErrorText(code));
        }
        const fs::path parent = file.parent_path();
        if (!parent.empty()) {
          fs::create_directories(parent, ec);
          if (ec || !fs::is_directory(parent, ec)) {
            std::printf(TV_TEXT("创建目录失败:%s\n").c_str(), Utf8Text(parent).c_str());
            return Fail(kErrorCreateFailed,
                        TV_TEXT("cannot create folder ").str() + Utf8Text(parent) + ": " +
                            (ec ? ec.message() : TV_TEXT("not a folder").str()));
          }
        }
        if (!buffer) {
          buffer.reset(new (std::nothrow) char[kWriteBuffer]);
          if (!buffer) {
            std::fputs(TV_TEXT("内存不足\n").c_str(), stdout);
            return Fail(kErrorOutOfMemory, TV_TEXT("out of memory").str());
          }
        }
        if (int code = WriteFileData(reader.get(), entry, fullPath, buffer.get(), kWriteBuffer);
            code != 0) {
          return code;
        }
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

int SevenZipExtractor::WriteFileData(archive* reader, archive_entry* entry,
                                     const std::string& fullPath, char* buffer,
                                     std::size_t bufferSize) {
  ExtractedFile out;
  if (int code = out.Create(fullPath, buffer, bufferSize); code != 0) {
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
      const char* text = archive_error_string(reader);
      failure = kErrorDataFailed;
      why = text != nullptr ? text : TV_TEXT("data error").str();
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
