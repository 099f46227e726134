// ClientLikeContent: writes files that compress like a game client's (runs of markup text,
// repeated bytes and incompressible stretches), the same bytes for the same seed on every system,
// so benchmarks on different builds work on identical packages.
#pragma once

#include <cstdint>
#include <filesystem>

namespace telvane::bench {

// Writes `size` bytes to `path`; false when the file could not be written whole.
bool MakeClientLikeFile(const std::filesystem::path& path, std::int64_t size, std::uint64_t seed);

}  // namespace telvane::bench
