// DownloadConfig: the two settings read from setupdownload.config - how many package files may be
// downloaded at once (negative: no limit) and whether large files are fetched in parallel ranges.
//
// FromResponse applies the document's rules: when it was not fetched or is not a JSON object
// (too long or too deeply nested counts as not JSON), limit 1 and chunks off; otherwise
// `downloadthreadcount` then `enablechunkdownload` are converted (absent or null: 0 and false). The
// integer conversion refuses strings, arrays, objects and numbers outside the signed 32-bit range
// (reals are truncated); a refused conversion ends the reading with the values read so far. The
// boolean conversion never fails: numbers are true when non-zero, strings when non-empty, arrays
// and objects when they have members. The optional `pipelineworkers` (a positive number, reals
// truncated) turns on the pipelined install with that many extraction workers; absent, 0,
// negative, out of range or not a number: 0, the sequential order. The optional
// `skipcurrentfiles` (the JSON literal true only) says that each archive holds exactly one file, so
// a file already installed with the manifest's digest need not be downloaded again; anything else
// leaves it off. kMaxDocumentBytes bounds the document's download: a longer answer is not read
// whole but fails the request, with the same result as a document that was not fetched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/BoundedJson.h"

namespace telvane {

struct DownloadConfig {
  std::int32_t threadLimit = 1;
  bool chunked = false;
  std::int32_t pipelineWorkers = 0;  // 0: the sequential order
  bool skipCurrentFiles = false;

  // The longest document the JSON reading takes (4 MiB).
  static constexpr std::size_t kMaxDocumentBytes = kMaxJsonBytes;

  static DownloadConfig FromResponse(bool fetched, const std::string& body);

  // The limit handed to the downloader: 0 would admit no download at all, so it becomes 1.
  std::int32_t EffectiveThreadLimit() const { return threadLimit == 0 ? 1 : threadLimit; }
};

}  // namespace telvane
