// Packs skin folders into one zip archive: every regular file of each folder (not recursing) is
// stored under its file name, in name order, so the same inputs give the same archive.
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

// Files are first gathered into a map sorted by name, then added to an archive under a temporary
// name, which is renamed to the requested one only after libzip has closed it. A failure before
// the rename therefore leaves an existing archive at the requested path as it was.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <archive.zip> <folder>...\n", argv[0]);
    return 2;
  }
  std::map<std::string, std::filesystem::path> files;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
      // A name found in two folders keeps the path from the folder given later.
      if (entry.is_regular_file()) files[entry.path().filename().string()] = entry.path();
    }
    if (ec) {
      std::fprintf(stderr, "cannot read folder %s: %s\n", argv[i], ec.message().c_str());
      return 1;
    }
  }
  const std::string out = argv[1];
  const std::string temp = out + ".part";
  std::filesystem::remove(temp);
  int code = 0;
  zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    std::fprintf(stderr, "cannot create %s\n", temp.c_str());
    return 1;
  }
  for (const auto& [name, path] : files) {
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
    zip_int64_t index = source != nullptr ? zip_file_add(archive, name.c_str(), source, 0) : -1;
    if (index < 0) {
      // A successful add hands the source to libzip, so it is freed here only when the add failed.
      if (source != nullptr) zip_source_free(source);
      std::fprintf(stderr, "cannot add %s: %s\n", name.c_str(), zip_strerror(archive));
      zip_discard(archive);
      return 1;
    }
    // A fixed time keeps the files' own timestamps out of the archive.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 1700000000, 0);
  }
  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", temp.c_str(), zip_strerror(archive));
    // A failed close leaves the handle open, so it still has to be discarded.
    zip_discard(archive);
    return 1;
  }
  std::error_code ec;
  std::filesystem::rename(temp, out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot move %s into place: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
