/*
 * Builds a zip archive from strings in memory and supplies a tiny PNG as a byte string.
 * WriteSkinZip adds one buffer per map entry; libzip reads them when zip_close writes the file, so
 * a failure before that discards the whole archive.
 */
#include "tests/ui/kit/support/SkinZip.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace telvane::test {

bool WriteSkinZip(const std::string& path, const std::map<std::string, std::string>& files) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) return false;
  for (const auto& [name, content] : files) {
    // libzip frees the copy when the archive is written.
    void* copy = std::malloc(content.size() + 1);
    std::memcpy(copy, content.data(), content.size());
    // The last argument hands the malloc'ed copy to libzip, which frees it with the source.
    zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      // The archive owns a source only after a successful add, so a refused one is freed here.
      if (source != nullptr) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

std::string TinyPng() {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
      0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(kPng), sizeof(kPng));
}

}  // namespace telvane::test
