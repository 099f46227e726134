// ManifestEntry: one package file of the manifest - its path relative to the install directory
// (directory text + name text), the directory text alone (may be empty), the MD5 digest of the
// installed file, the base URL it is downloaded from and the size of the archive as downloaded;
// for a signed package also the installed file's SHA-256 (empty when the manifest gives none).
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

struct ManifestEntry {
  std::string path;
  std::string directory;
  std::string md5;
  std::string sha256;
  std::string baseUrl;
  std::int64_t size = 0;
};

}  // namespace telvane
