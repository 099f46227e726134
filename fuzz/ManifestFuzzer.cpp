// Fuzz target: the package manifest reader. Every accepted entry must have a confined path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/PackageManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::vector<telvane::ManifestEntry> entries;
  std::string error;
  if (telvane::PackageManifest::Parse(body, entries, error)) {
    for (const telvane::ManifestEntry& entry : entries) {
      if (!telvane::PackageManifest::IsConfinedRelativePath(entry.path)) std::abort();
    }
  }
  return 0;
}
