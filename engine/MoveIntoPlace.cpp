#include "MoveIntoPlace.h"

#include <filesystem>
#include <system_error>

#include "platform/NativePath.h"

namespace telvane {

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  // std::filesystem::rename replaces an existing file (rename(2) here, a replace-existing move
  // where the system offers one).
  std::error_code ec;
  std::filesystem::rename(NativePath::FromText(from), NativePath::FromText(to), ec);
  return !ec;
}

}  // namespace telvane
