// HostPath: converts file paths between the test's own form and the form a Linux program needs.
// On Linux both are the same and nothing changes. In a Windows build under Wine, ToLinux turns an
// absolute Windows path ("Z:\tmp\x", "C:\users\...") into the Linux path it stands for and
// FromLinux does the reverse; a path that cannot be converted comes back unchanged.
#pragma once

#include <string>

namespace telvane::test {

class HostPath {
 public:
  static std::string ToLinux(const std::string& path);
  static std::string FromLinux(const std::string& path);
  // True for a path that ToLinux would convert (an absolute path in the test's own form that is
  // not already a Linux path). Always false on Linux.
  static bool NeedsConversion(const std::string& path);
};

}  // namespace telvane::test
