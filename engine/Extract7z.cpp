#include "Extract7z.h"

#include <cstdio>

#include "SevenZipExtractor.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

std::int32_t Extract7z(const std::wstring& archivePath, const std::wstring& targetDirectory,
                       ExtractProgressFn host) {
  MyProgressCallback callback(host);
  SevenZipExtractor extractor;
  extractor.SetArchivePath(archivePath);
  if (extractor.ExtractArchive(targetDirectory, &callback) != 0) {
    std::fputs(TV_TEXT("decompress 7z to dir failed\n").c_str(), stdout);
    return 1;
  }
  return 0;
}

}  // namespace telvane
