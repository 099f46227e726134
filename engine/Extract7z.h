// Extract7z: extracts a whole 7z archive into a directory, replacing existing files, with the
// installer's progress callback. Returns 0 on success; on any failure prints
// "decompress 7z to dir failed" and a line with the reason (PrintExtractFailure) and returns 1.
#pragma once

#include <cstdint>
#include <string>

#include "engine/MyProgressCallback.h"

namespace telvane {

std::int32_t Extract7z(const std::wstring& archivePath, const std::wstring& targetDirectory,
                       ExtractProgressFn host);

// The two lines of a failed extraction; the reason is printed escaped, on one line.
void PrintExtractFailure(const std::string& reason);

}  // namespace telvane
