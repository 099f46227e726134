// PeVersionReader: reads the fixed file version from the version resource of a Windows executable
// or library (PE32 or PE32+), on any system. It follows the resource directory to the version
// resource (type 16, name 1 or else the first, first language), checks the "VS_VERSION_INFO"
// block and the fixed information's signature, and returns the two 32-bit halves of the file
// version. Every offset and size read from the file is checked against the file; a damaged or
// foreign file simply has no version.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

class PeVersionReader {
 public:
  struct FileVersion {
    std::uint32_t mostSignificant = 0;
    std::uint32_t leastSignificant = 0;
  };

  // False when the file cannot be read, is not a PE file or has no usable version resource.
  static bool Read(const std::string& path, FileVersion& version);
};

}  // namespace telvane
