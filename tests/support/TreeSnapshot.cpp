/*
 * Walks a folder recursively and records each entry under its path relative to the root, so
 * snapshots of different roots can be compared.
 */
#include "tests/support/TreeSnapshot.h"

#include "tests/support/FileContent.h"

namespace telvane::test {

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeSnapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them and would report a link to a folder
    // as a folder.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "<dir>";
    } else {
      out[rel] = ReadFile(it->path());
    }
  }
  return out;
}

}  // namespace telvane::test
