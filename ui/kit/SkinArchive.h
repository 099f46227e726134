// SkinArchive: where the kit reads its resources (layout files, images, the resource description):
// a zip archive (libzip) or a folder. Names are paths inside the archive with '/' separators; a
// name that leaves the folder ("..", absolute) is refused. With caching on, the archive stays open
// between reads, else it is opened for each read. Thread-safe.
#pragma once

#include <mutex>
#include <string>

#include "ui/kit/KitDefs.h"

struct zip;

namespace telvane {

class SkinArchive {
 public:
  static SkinArchive& Instance();

  void SetResourceType(UILIB_RESTYPE type);
  UILIB_RESTYPE GetResourceType() const;
  void SetResourcePath(const std::string& folder);
  // Points at a zip archive; the password (may be empty) opens encrypted entries.
  void SetResourceZip(const std::string& path, bool cache, const std::string& password);

  bool Read(const std::string& name, std::string& out, std::string& error);
  bool Exists(const std::string& name);

 private:
  SkinArchive() = default;
  bool OpenZipLocked(std::string& error);
  void CloseZipLocked();

  mutable std::mutex mutex_;
  UILIB_RESTYPE type_ = UILIB_FILE;
  std::string folder_;
  std::string zipPath_;
  std::string password_;
  bool cache_ = false;
  zip* archive_ = nullptr;
};

}  // namespace telvane
