#include "DownloadManager.h"

namespace telvane {

void DownloadManager::download_all(const std::vector<DownloadItem>& items,
                                   std::vector<MemoryFile>& files) {
  files.resize(items.size());
}

int DownloadManager::write_all(std::vector<MemoryFile>&) { return 0; }

}  // namespace telvane
