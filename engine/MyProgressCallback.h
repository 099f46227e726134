// MyProgressCallback: the installer's extraction progress. It adds up the sizes of finished
// entries, prints "<completed>      <total>" per entry on standard output and tells a host function
// the entry's output path and the percentage done (0 while the announced total is 0).
#pragma once

#include <cstdint>

#include "engine/ProgressCallback.h"

namespace telvane {

// Told about each finished entry: its output path and the percentage done. The result is ignored.
using ExtractProgressFn = std::int32_t (*)(const wchar_t* path, std::int32_t percent);

class MyProgressCallback : public ProgressCallback {
 public:
  explicit MyProgressCallback(ExtractProgressFn host) : host_(host) {}

  bool OnItemCount(std::uint32_t count) override;
  void OnTotal(const std::wstring& path, std::uint64_t totalBytes) override;
  void OnItemDone(const std::wstring& fullPath, std::uint64_t size) override;

  std::uint64_t completed() const { return completed_; }
  std::uint64_t total() const { return total_; }

 private:
  ExtractProgressFn host_;
  std::uint64_t completed_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace telvane
