// MemoryFile: a downloaded package file held in memory. `data` holds exactly the file when `ok`
// is set and is empty after a failed download; `path` is where write_all puts it.
#pragma once

#include <string>
#include <vector>

namespace telvane {

struct MemoryFile {
  std::string path;
  std::vector<char> data;
  std::string md5;
  bool ok = false;
};

}  // namespace telvane
