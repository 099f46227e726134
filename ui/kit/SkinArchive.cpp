/*
 * Serves resource bytes by name from a folder or from a libzip archive, whichever type_ selects at
 * the time of the call. Read and Exists screen the name first and then hold mutex_ for the whole
 * lookup, so neither the settings nor the open archive can change underneath them. The archive is
 * opened on first use and, unless caching is on, closed again before the call returns.
 */
#include "ui/kit/SkinArchive.h"

#include <zip.h>

#include <fstream>
#include <sstream>

namespace telvane {

namespace {
// Compares whole path parts: "img/../a.png" is refused even though it would stay inside, while
// "a..b.png" passes. Backslashes are refused anywhere in the name.
bool SafeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  std::stringstream stream(name);
  std::string part;
  while (std::getline(stream, part, '/')) {
    if (part == "..") return false;
  }
  return true;
}
}  // namespace

SkinArchive& SkinArchive::Instance() {
  static SkinArchive* archive = new SkinArchive();
  return *archive;
}

void SkinArchive::SetResourceType(UILIB_RESTYPE type) {
  std::lock_guard<std::mutex> lock(mutex_);
  type_ = type;
}

UILIB_RESTYPE SkinArchive::GetResourceType() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_;
}

void SkinArchive::SetResourcePath(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

void SkinArchive::SetResourceZip(const std::string& path, bool cache, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Needed because OpenZipLocked keeps any archive that is open; without this, reads would go on
  // using the old one. The new path is not opened here, so a bad one shows up at the first read.
  CloseZipLocked();
  zipPath_ = path;
  cache_ = cache;
  password_ = password;
}

bool SkinArchive::OpenZipLocked(std::string& error) {
  if (archive_ != nullptr) return true;
  int code = 0;
  archive_ = zip_open(zipPath_.c_str(), ZIP_RDONLY, &code);
  if (archive_ == nullptr) {
    // A failed zip_open leaves only a code and no archive to ask, so a temporary error object
    // supplies the text.
    zip_error_t zerr;
    zip_error_init_with_code(&zerr, code);
    error = "cannot open skin archive " + zipPath_ + ": " + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  if (!password_.empty()) zip_set_default_password(archive_, password_.c_str());
  return true;
}

void SkinArchive::CloseZipLocked() {
  // Closes without writing anything back, which suits an archive opened read-only.
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
}

bool SkinArchive::Read(const std::string& name, std::string& out, std::string& error) {
  if (!SafeName(name)) {
    error = "bad resource name \"" + name + "\"";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (type_ == UILIB_FILE) {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    if (!in) {
      error = "resource \"" + name + "\" not found in " + folder_;
      return false;
    }
    std::ostringstream data;
    data << in.rdbuf();
    out = data.str();
    return true;
  }
  if (!OpenZipLocked(error)) return false;
  bool ok = false;
  zip_stat_t st;
  zip_stat_init(&st);
  // The size must be known, since the output buffer is allocated from it before reading.
  if (zip_stat(archive_, name.c_str(), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
    error = "resource \"" + name + "\" not found in " + zipPath_;
  } else if (st.size > (64u << 20)) {
    // The limit is 64 * 1048576 = 67108864 bytes, tested before any memory is taken; an entry of
    // exactly that size still passes.
    error = "resource \"" + name + "\" is too large";
  } else if (zip_file_t* file = zip_fopen(archive_, name.c_str(), 0)) {
    out.resize(static_cast<size_t>(st.size));
    // An empty entry skips the read and succeeds, as 0 equals its size. After a short read out is
    // already resized, so its content counts only when true is returned.
    const zip_int64_t n = out.empty() ? 0 : zip_fread(file, out.data(), out.size());
    ok = n == static_cast<zip_int64_t>(out.size());
    if (!ok) error = "cannot read resource \"" + name + "\" from " + zipPath_;
    zip_fclose(file);
  } else {
    error = "cannot read resource \"" + name + "\" from " + zipPath_ + ": " +
            zip_strerror(archive_);
  }
  if (!cache_) CloseZipLocked();
  return ok;
}

bool SkinArchive::Exists(const std::string& name) {
  if (!SafeName(name)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (type_ == UILIB_FILE) {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    return static_cast<bool>(in);
  }
  std::string error;
  if (!OpenZipLocked(error)) return false;
  const bool found = zip_name_locate(archive_, name.c_str(), 0) >= 0;
  if (!cache_) CloseZipLocked();
  return found;
}

}  // namespace telvane
