// RunWithFileSizeLimit: runs `body` in a forked child whose files may not grow past `limitBytes`
// (RLIMIT_FSIZE, with SIGXFSZ ignored, so a write past the limit fails with EFBIG as a write to a
// full disk fails with ENOSPC). Needs no privileges. Returns the child's exit code (body's result),
// or -1 when the child did not exit normally or no limit can be set on this system. Standard
// output is flushed before the child ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace telvane::test {

// Empty where RunWithFileSizeLimit works; otherwise why it cannot (the test skips with it).
std::string FileSizeLimitUnavailable();

int RunWithFileSizeLimit(std::uint64_t limitBytes, const std::function<int()>& body);

}  // namespace telvane::test
