/*
 * Makes a symbolic link to a folder and returns an empty string, or the reason when that fails.
 */
#include <system_error>

#include "tests/support/FolderLink.h"

namespace telvane::test {

std::string PlantFolderLink(const std::filesystem::path& target,
                            const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_directory_symlink(target, link, ec);
  return ec ? "symbolic links cannot be made here: " + ec.message() : std::string();
}

}  // namespace telvane::test
