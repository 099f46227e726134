#include "platform/FileHelpers.h"

namespace telvane {

std::string ReplaceAll(const std::string& source, const std::string& search,
                       const std::string& replacement) {
  std::string result = source;
  if (search.empty()) return result;
  // Continue after the inserted text: searching from inside it could match across the replacement
  // and what follows (never ending), and with an empty replacement would skip a character.
  std::size_t pos = result.find(search, 0);
  while (pos != std::string::npos) {
    result.replace(pos, search.size(), replacement);
    pos = result.find(search, pos + replacement.size());
  }
  return result;
}

}  // namespace telvane
