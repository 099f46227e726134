// telvane-demo: fetches the demo package's index from the package server named by the deployment
// profile (manifest_base_url + "index.txt"), downloads every listed file into memory in parallel
// with DownloadManager, writes them into the output folder with write_all and checks each file's
// MD5. The downloader's own log lines appear as they happen.
//
//   telvane-demo OUTPUT_FOLDER
//
// index.txt: one file per line, "<name> <size in bytes> <md5>"; names are plain file names.
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/CDHttp.h"
#include "net/DownloadManager.h"
#include "platform/DeploymentProfile.h"
#include "platform/Md5.h"
#include "platform/NativePath.h"

namespace {

// A listed name must stay a plain file name inside the output folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

bool ParseIndex(const std::string& text, std::vector<telvane::DownloadItem>& items,
                const std::string& base) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    telvane::DownloadItem item;
    std::string name;
    if (!(fields >> name >> item.size >> item.md5) || !IsPlainName(name) || item.size < 0) {
      std::fprintf(stderr, "telvane-demo: bad index line: %s\n", line.c_str());
      return false;
    }
    item.url = base + name;
    item.path = name;
    items.push_back(item);
  }
  return !items.empty();
}

std::string FileMd5(const std::string& path) {
  std::ifstream in(telvane::NativePath::FromText(path), std::ios::binary);
  telvane::Md5 md5;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    md5.Update(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  return md5.HexDigest();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: telvane-demo OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path out =
      std::filesystem::absolute(telvane::NativePath::FromText(argv[1]));
  std::filesystem::create_directories(out);
  curl_global_init(CURL_GLOBAL_ALL);

  const std::string base = telvane::DeploymentProfile::Get().manifest_base_url;
  std::printf("demo: package server %s\n", base.c_str());
  std::vector<telvane::DownloadItem> items;
  {
    telvane::CDHttp http;
    const std::string index_url = base + "index.txt";
    http.set_url(index_url.c_str());
    if (!http.http_get() || http.get_status() != 200) {
      std::fprintf(stderr, "demo: cannot fetch %s: %s (status %lld)\n", index_url.c_str(),
                   http.get_error().c_str(), static_cast<long long>(http.get_status()));
      return 1;
    }
    if (!ParseIndex(http.get_response(), items, base)) {
      std::fprintf(stderr, "demo: the package index is empty or malformed\n");
      return 1;
    }
  }
  std::printf("demo: %zu files listed; downloading into memory (16 MiB ranges, 4 at once)\n",
              items.size());
  std::fflush(stdout);

  telvane::DownloadManager manager;
  manager.set_chunked(true);
  manager.set_thread_limit(4);
  std::vector<telvane::MemoryFile> files;
  manager.download_all(items, files);
  std::fflush(stdout);
  std::printf("demo: %lld bytes downloaded\n", static_cast<long long>(manager.downloaded()));

  for (telvane::MemoryFile& file : files) file.path = telvane::NativePath::ToText(out / file.path);
  const int written = manager.write_all(files);
  std::fflush(stdout);

  int verified = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].ok) {
      std::printf("demo: %s was not downloaded\n", items[i].path.c_str());
      continue;
    }
    const std::string digest = FileMd5(files[i].path);
    const bool good = digest == items[i].md5;
    std::printf("demo: %s %s\n", files[i].path.c_str(), good ? "MD5 ok" : "MD5 MISMATCH");
    verified += good ? 1 : 0;
  }
  std::printf("demo: %d of %zu files written, %d verified, in %s\n", written, items.size(),
              verified, out.string().c_str());
  return verified == static_cast<int>(items.size()) ? 0 : 1;
}
