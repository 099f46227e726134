// FuzzScratch: a private folder under the temporary folder for one fuzz process, for harnesses
// whose parser reads a file. Write() stores one input there under a fixed name; Clear() removes
// whatever a run left in a subfolder. The folder is removed again when the process ends normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace telvane::fuzz {

class FuzzScratch {
 public:
  static FuzzScratch& Instance();

  const std::filesystem::path& root() const { return root_; }
  // Writes the bytes to <root>/<name> (replacing it) and returns the path.
  std::string Write(const std::string& name, const std::uint8_t* data, std::size_t size);
  // Removes <root>/<name> with everything in it.
  void Clear(const std::string& name);

 private:
  FuzzScratch();
  ~FuzzScratch();

  std::filesystem::path root_;
};

}  // namespace telvane::fuzz
