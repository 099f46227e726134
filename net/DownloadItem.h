// DownloadItem: one entry of the download list - where a package file comes from, where it goes
// (relative to the install directory), how many bytes it has and its expected MD5 digest.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

struct DownloadItem {
  std::string url;
  std::string path;
  std::int64_t size = 0;
  std::string md5;
};

}  // namespace telvane
