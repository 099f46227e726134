// EngineCallback: how the setup engine reports its outcome to the window, on the worker thread.
// `detail` may be null and is valid only during the call.
//
//   1  finished, every file verified          detail null
//   3  manifest invalid                        detail null
//   6  manifest not fetched                    detail: local path of the manifest
//   7  finished, some file was not verified    detail null
//   8  a directory could not be created        detail: that directory
#pragma once

#include <cstdint>

namespace telvane {

using EngineCallback = void (*)(std::int32_t code, const char* detail);

enum EngineCode : std::int32_t {
  kEngineFinished = 1,
  kEngineManifestInvalid = 3,
  kEngineManifestNotFetched = 6,
  kEnginePackageNotVerified = 7,
  kEngineDirectoryFailed = 8,
};

}  // namespace telvane
