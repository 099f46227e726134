// PackageManifest: reads the package manifest (XML, whitespace preserved, entities processed) into
// its entries, in document order. The text of each child element is used byte for byte.
//
// The whole manifest is refused (Parse returns false, `error` says why) when it is not well-formed,
// has no root element, or any file element lacks one of its five children, has a child whose first
// node is not text, an empty name, digest or base URL, a size that is not a non-negative decimal
// integer, a directory or name that the system's path rules refuse (PathRules: absolute or with a
// ".." component everywhere; drive letters, device names and the like with Windows names; each
// checked on its own and joined), a path that is not valid UTF-8 (`error` then names it, escaped),
// or a path that names the same file as an earlier entry's while spelt differently (letter case
// or separators, where names are compared that way; the very same path again is allowed). A root
// without file elements is a valid, empty manifest.
//
// kMaxDocumentBytes bounds the manifest's download (16 MiB: about 50,000 files at some 300 bytes
// an entry); a longer answer fails the request.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/ManifestEntry.h"

namespace telvane {

class PackageManifest {
 public:
  static constexpr std::size_t kMaxDocumentBytes = 16u << 20;

  static bool Parse(const std::string& body, std::vector<ManifestEntry>& entries,
                    std::string& error);

  // A relative path the system's path rules accept (PathRules::Check): at least not empty, not
  // starting with a separator, no ".." component ('/' and '\' both count as separators here).
  static bool IsConfinedRelativePath(const std::string& path);

  // The part after the last '\', '/' or ':' (the whole text when there is none).
  static std::string FinalComponent(const std::string& path);
};

}  // namespace telvane
