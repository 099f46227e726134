// NetTestEnvironment: process-wide set-up of the net tests. Makes a trusted test CA (its server
// certificate is what the HTTPS servers of the tests present) and an untrusted one, writes a
// deployment profile whose CA bundle is the trusted CA, and starts the transfer library - all
// before the first request reads the profile. Also small helpers shared by the net tests.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/FileContent.h"
#include "tests/support/TestCertificateAuthority.h"

namespace telvane::test {

class NetTestEnvironment {
 public:
  static const TestCertificateAuthority& Trusted();
  static const TestCertificateAuthority& Untrusted();
};

// `size` deterministic bytes that differ by seed and position (so misplaced ranges show).
std::string PatternBytes(std::size_t size, std::uint32_t seed);
// Writes `bytes` to `path`, creating folders.
void WriteFile(const std::string& path, const std::string& bytes);
// A loopback port with nothing listening on it.
int ClosedPort();

}  // namespace telvane::test
