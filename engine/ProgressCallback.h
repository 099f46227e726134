// ProgressCallback: the extractor's progress interface. SevenZipExtractor calls these operations in
// this order per archive: OnItemCount, OnItemList, OnTotal, then per entry OnItemStart (file
// entries), ShouldContinue and OnItemDone, and OnFinished at the end. The defaults continue and do
// nothing; a subclass overrides what it needs. Called on the extracting thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telvane {

class ProgressCallback {
 public:
  virtual ~ProgressCallback() = default;

  // Number of entries in the archive; false skips OnItemList (the extraction still runs).
  virtual bool OnItemCount(std::uint32_t /*count*/) { return true; }
  // Every entry's path and size, in archive order; false ends the extraction (result 0).
  virtual bool OnItemList(const std::vector<std::wstring>& /*names*/,
                          const std::vector<std::uint64_t>& /*sizes*/) {
    return true;
  }
  // The total unpacked size, announced once before the first entry.
  virtual void OnTotal(const std::wstring& /*path*/, std::uint64_t /*totalBytes*/) {}
  // An entry has been written at fullPath.
  virtual void OnItemDone(const std::wstring& /*fullPath*/, std::uint64_t /*size*/) {}
  virtual void OnFinished(const std::wstring& /*path*/) {}
  // A file entry is about to be written; the relative path may be changed (empty: skip it).
  // False fails the extraction.
  virtual bool OnItemStart(const std::wstring& /*targetDir*/, std::wstring& /*entryPath*/) {
    return true;
  }
  // Asked after each entry; false fails the extraction.
  virtual bool ShouldContinue(const std::wstring& /*fullPath*/, std::uint64_t /*size*/) {
    return true;
  }
};

}  // namespace telvane
