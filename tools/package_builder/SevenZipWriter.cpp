/*
 * Packs one file into a 7z archive with a single entry, using libarchive. WriteSingleFile reads
 * the source's size, time and permissions, sets up the writer, writes the entry header and streams
 * the data in blocks. It then closes the archive and the file as separate, checked steps, because
 * either can still fail after the last block. Smart pointers release everything on the early
 * returns, but an archive file already begun is not removed.
 */
#include "tools/package_builder/SevenZipWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/CreateNewFile.h"
#include "platform/NativePath.h"
#include "platform/Utf8LocaleScope.h"
#include "platform/WideText.h"

namespace telvane {

namespace {

struct WriterCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryCloser {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// libarchive may have no text for an error; then the result is `what` alone, without a colon.
std::string ArchiveError(archive* a, const char* what) {
  const char* text = archive_error_string(a);
  return std::string(what) + (text != nullptr ? std::string(": ") + text : std::string());
}

}  // namespace

// Lets a caller reject a method name before any archive is begun; the comparison is exact, so
// "LZMA2" is unknown.
bool SevenZipWriter::IsKnownCompression(const std::string& method) {
  for (const char* known : {"lzma2", "lzma1", "ppmd", "bzip2", "deflate", "copy"}) {
    if (method == known) return true;
  }
  return false;
}

bool SevenZipWriter::WriteSingleFile(const std::string& sourcePath, const std::string& entryName,
                                     const std::string& archivePath, std::string& error) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path source = NativePath::FromText(sourcePath);
  const fs::file_status status = fs::status(source, ec);
  if (ec || !fs::is_regular_file(status)) {
    error = "not a regular file: " + sourcePath;
    return false;
  }
  const auto size = fs::file_size(source, ec);
  const auto modified = fs::last_write_time(source, ec);
  if (ec) {
    error = "cannot read " + sourcePath;
    return false;
  }
  // The file clock's epoch need not be that of Unix time, so the time is converted before it is
  // counted. A time of 1,700,000,000.5 seconds is later split into 1,700,000,000 seconds and
  // 500,000,000 nanoseconds.
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::to_sys(modified).time_since_epoch());
  // Opened before the archive is created, so an unreadable source leaves no archive behind.
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    error = "cannot read " + sourcePath;
    return false;
  }

  // libarchive turns the entry name into the archive's UTF-16 through the thread's locale.
  Utf8LocaleScope utf8Names;
  // The archive file is opened here (the path read as every narrow path of the installer is) and
  // closed once libarchive is done with it, so its close decides success too. Declared before
  // the writer, it outlives it.
  std::unique_ptr<std::FILE, FileCloser> out(CreateNewFile(archivePath));
  if (!out) {
    error = "cannot create the archive " + archivePath;
    return false;
  }
  std::unique_ptr<archive, WriterCloser> writer(archive_write_new());
  if (!writer || archive_write_set_format_7zip(writer.get()) != ARCHIVE_OK) {
    error = "the 7z writer is not available";
    return false;
  }
  // Format options have to be set before the archive is opened for writing.
  if (archive_write_set_format_option(writer.get(), "7zip", "compression", method_.c_str()) !=
      ARCHIVE_OK) {
    error = ArchiveError(writer.get(), "compression method refused");
    return false;
  }
  const std::string level = std::to_string(level_);
  if (archive_write_set_format_option(writer.get(), "7zip", "compression-level", level.c_str()) !=
      ARCHIVE_OK) {
    error = ArchiveError(writer.get(), "compression level refused");
    return false;
  }
  // No padding after the archive's last byte (libarchive pads streams to whole blocks).
  if (archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
      archive_write_open_FILE(writer.get(), out.get()) != ARCHIVE_OK) {
    error = ArchiveError(writer.get(), "cannot create the archive");
    return false;
  }

  std::unique_ptr<archive_entry, EntryCloser> entry(archive_entry_new());
  // The wide name is what the 7z format stores (UTF-16), whatever the system's narrow charset.
  archive_entry_copy_pathname_w(entry.get(), Utf8ToWide(entryName).c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  // The mask keeps the nine read, write and execute bits and drops setuid, setgid and sticky:
  // 04755 is stored as 0755.
  archive_entry_set_perm(entry.get(), static_cast<unsigned>(status.permissions()) & 0777);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
  archive_entry_set_mtime(entry.get(), static_cast<time_t>(sinceEpoch.count() / 1000000000),
                          static_cast<long>(sinceEpoch.count() % 1000000000));
  if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {  // warnings count too
    error = ArchiveError(writer.get(), "cannot add the entry");
    return false;
  }
  std::vector<char> block(1 << 20);
  // The read that reaches the end may still deliver bytes, so they are written before the stream
  // is tested again. A file of 2.5 MiB gives blocks of 1, 1 and 0.5 MiB; an empty file gives one
  // read of 0 bytes and no write.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 &&
        archive_write_data(writer.get(), block.data(), got) != static_cast<la_ssize_t>(got)) {
      error = ArchiveError(writer.get(), "cannot write the entry's data");
      return false;
    }
  }
  // Reaching the end sets the eof and fail bits as well, so only the bad bit tells a read error
  // from a normal finish.
  if (in.bad()) {
    error = "read error in " + sourcePath;
    return false;
  }
  // The 7z index of entries is written at the end, so this call can fail after all data went
  // through. The deleter would discard that result.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    error = ArchiveError(writer.get(), "cannot finish the archive");
    return false;
  }
  const bool flushed = std::fflush(out.get()) == 0;
  // release() keeps the deleter from closing the file twice, and fclose runs even when the flush
  // has failed.
  if (std::fclose(out.release()) != 0 || !flushed) {
    error = "cannot write the archive " + archivePath;
    return false;
  }
  return true;
}

}  // namespace telvane
