// PackageManifest: reads the package manifest (XML, whitespace preserved, entities processed) into
// its entries, in document order. The text of each child element is used byte for byte.
//
// The whole manifest is refused (Parse returns false, `error` says why) when it is not well-formed,
// has no root element, or any file element lacks one of its five children, has a child whose first
// node is not text, an empty name, digest or base URL, a size that is not a non-negative decimal
// integer, a directory or name that is absolute or has a ".." component (each checked on its own
// and joined), or a path that is not valid UTF-8 (`error` then names it, escaped). A root without
// file elements is a valid, empty manifest.
#pragma once

#include <string>
#include <vector>

#include "ManifestEntry.h"

namespace telvane {

class PackageManifest {
 public:
  static bool Parse(const std::string& body, std::vector<ManifestEntry>& entries,
                    std::string& error);

  // A relative path that stays inside the directory it is joined to: not empty, not starting
  // with a separator, no ".." component ('/' and '\' both count as separators here).
  static bool IsConfinedRelativePath(const std::string& path);

  // The part after the last '\', '/' or ':' (the whole text when there is none).
  static std::string FinalComponent(const std::string& path);
};

}  // namespace telvane
