// PeFixture: the Windows programs the file-version tests read, made at build time with the
// mingw-w64 tools: v64.exe (PE32+, file version 1.2.3.4), v32.exe (PE32, 65535.0.7.300),
// data.exe (a data resource only) and plain.exe (no resources).
#pragma once

#include <string>

#include "tests/support/HostPath.h"

namespace telvane::test {

// The path of one of them in the test's own form.
inline std::string PeFixturePath(const std::string& name) {
  return HostPath::FromLinux(std::string(TELVANE_PE_FIXTURES) + "/" + name);
}

}  // namespace telvane::test
