/*
 * Runs one extraction with a callback and an extractor that live only for this call, and turns the
 * extractor's status into 0 or 1.
 */
#include "engine/Extract7z.h"

#include <cstdio>

#include "engine/PrintableText.h"
#include "engine/SevenZipExtractor.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

std::int32_t Extract7z(const std::wstring& archivePath, const std::wstring& targetDirectory,
                       ExtractProgressFn host) {
  MyProgressCallback callback(host);
  SevenZipExtractor extractor;
  extractor.SetArchivePath(archivePath);
  if (extractor.ExtractArchive(targetDirectory, &callback) != 0) {
    PrintExtractFailure(extractor.GetLastErrorText());
    return 1;
  }
  return 0;
}

void PrintExtractFailure(const std::string& reason) {
  std::fputs(TV_TEXT("decompress 7z to dir failed\n").c_str(), stdout);
  // The reason goes in as an argument, so a percent sign in it is not read as a format.
  std::printf(TV_TEXT("decompress 7z reason: %s\n").c_str(), PrintableText(reason).c_str());
}

}  // namespace telvane
