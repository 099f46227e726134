// RunWithFileSizeLimit: runs `body` in a forked child whose files may not grow past `limitBytes`
// (RLIMIT_FSIZE, with SIGXFSZ ignored, so a write past the limit fails with EFBIG as a write to a
// full disk fails with ENOSPC). Needs no privileges. Returns the child's exit code (body's result),
// or -1 when the child did not exit normally. Standard output is flushed before the child ends.
#pragma once

#include <cstdint>
#include <functional>

namespace telvane::test {

int RunWithFileSizeLimit(std::uint64_t limitBytes, const std::function<int()>& body);

}  // namespace telvane::test
