/*
 * Keeps the path and the reason there is no small disk, and mounts nothing.
 */
#include "tests/support/SmallTmpfs.h"

namespace telvane::test {

SmallTmpfs::SmallTmpfs(const std::filesystem::path& mountPoint, std::size_t)
    : path_(mountPoint), reason_("a small full disk is a Linux tmpfs mount; Windows has none") {}

SmallTmpfs::~SmallTmpfs() = default;

}  // namespace telvane::test
