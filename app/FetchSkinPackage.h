// FetchSkinPackage: downloads the skin archive of an application into the user's temporary folder
// (g_skinZipPath, "<temp>skin.zip"), from the deployment profile's skin URL template (the test
// template when testMode is set) with the application name in place of its %s. When that fails
// and the name is not the default "vorta" (in any letter case), the default's skin is fetched
// instead; at most two downloads per call. True when an archive was downloaded. An answer with an
// HTTP error status is a failed download, not an archive. The name is percent-encoded into the URL,
// so it can only ever name one path segment. An answer longer than kSkinArchiveMaxBytes is a
// failed download too (refused by its declared length, or stopped at the bound). The transfer
// library must have been started (TransferLibrary::Init).
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

inline constexpr std::int64_t kSkinArchiveMaxBytes = 8 << 20;

// Full path of the downloaded archive; rewritten by every call.
extern char g_skinZipPath[260];

bool FetchSkinPackage(const std::string& appName, bool testMode);

}  // namespace telvane
