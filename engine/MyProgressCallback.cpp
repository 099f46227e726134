/*
 * Turns the extractor's events into a running byte count, a console line and a percentage for the
 * host.
 */
#include "engine/MyProgressCallback.h"

#include <cstdint>
#include <cstdio>

#include "platform/ScrambledLiteral.h"

namespace telvane {

bool MyProgressCallback::OnItemCount(std::uint32_t /*count*/) {
  return true;
}

void MyProgressCallback::OnTotal(const std::wstring& /*path*/, std::uint64_t totalBytes) {
  // completed_ is not reset here, so counting from 0 takes a new object.
  total_ = totalBytes;
}

void MyProgressCallback::OnItemDone(const std::wstring& fullPath, std::uint64_t size) {
  completed_ += size;
  std::printf(TV_TEXT("%llu      %llu\n").c_str(), static_cast<unsigned long long>(completed_),
              static_cast<unsigned long long>(total_));
  if (host_ == nullptr) return;
  // Division rounds down: 300 of 900 bytes gives 33.
  std::uint64_t percent = 0;
  if (total_ != 0) {
    // completed x 100 would overflow only for sizes near 2^64 / 100; divide first there.
    percent = completed_ <= UINT64_MAX / 100 ? completed_ * 100 / total_
                                             : completed_ / (total_ / 100 == 0 ? 1 : total_ / 100);
  }
  // The path pointer belongs to the caller's string, so a host that keeps the path must copy it.
  host_(fullPath.c_str(), static_cast<std::int32_t>(percent));
}

}  // namespace telvane
