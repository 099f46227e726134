// FileHelpers: small file and string helpers.
//
// FileExists is true when anything (a file or a directory) exists at the path.
// ReplaceAll returns a copy of `source` with every occurrence of `search` (searched left to right,
// never inside a replacement just made) replaced; an empty search text changes nothing.
#pragma once

#include <string>

namespace telvane {

bool FileExists(const char* path);
std::string ReplaceAll(const std::string& source, const std::string& search,
                       const std::string& replacement);

}  // namespace telvane
