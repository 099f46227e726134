// OversizedAnswer: package server faults that answer a request with more than a client's bound,
// and the slack a check of the server's byte count (PackageServerProcess::Request::bytes) allows
// for what sat in the loopback connection's buffers when the client stopped reading.
// kEndless sends the file over and over without a declared length; kDeclared declares 1 TiB
// first. Either way the server closes after bound + 2 x kSocketSlack bytes, so a client without
// a bound ends soon and its byte count shows that it read past the bound.
#pragma once

#include <cstdint>
#include <string>

namespace telvane::test {

// The receiving socket's buffer (autotuned up to 32 MiB on the test machines) plus the sending
// one's (up to 4 MiB), with room to spare.
inline constexpr std::int64_t kSocketSlack = std::int64_t{48} << 20;

enum class Oversize { kEndless, kDeclared };

// The fault object for one path (the value of the path's key in a fault plan).
std::string OversizedAnswerFault(Oversize kind, std::int64_t bound);
// A fault plan with that fault for `path`.
std::string OversizedAnswerPlan(const std::string& path, Oversize kind, std::int64_t bound);
const char* OversizeName(Oversize kind);

}  // namespace telvane::test
