#include "CDownLoadToMemory.h"

namespace telvane {

bool CDownLoadToMemory::download(const DownloadItem& item, MemoryFile& file) {
  file.path = item.path;
  file.md5 = item.md5;
  return false;
}

}  // namespace telvane
