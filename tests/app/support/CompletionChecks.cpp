/*
 * Polls for files, checks icon bytes, reads registry text and lists folders for tests to compare
 * with expected values. Failures come back as values, not assertions: false, a problem text,
 * nullopt or a shorter set. The icon check reads its numbers through one little-endian helper and
 * returns at the first mismatch, so its earlier tests guard the later reads.
 */
#include "tests/app/support/CompletionChecks.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace telvane::test {

namespace fs = std::filesystem;

// The file is looked for before the deadline is tested, so a timeout of 0 still checks once. True
// means the file exists, not that its writer has finished.
bool WaitForFile(const fs::path& path, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

// Goes from the last byte down: 80 02 gives (0x02 << 8) | 0x80 = 640. Callers must check the
// bounds first, and size may be at most 4.
std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

std::string IcoProblems(const std::string& bytes) {
  if (bytes.size() < 6) return "shorter than the header";
  if (Le(bytes, 0, 2) != 0 || Le(bytes, 2, 2) != 1) return "not an icon header";
  const std::uint32_t count = Le(bytes, 4, 2);
  if (count == 0) return "no images";
  if (bytes.size() < 6 + 16 * count) return "directory cut short";
  std::uint64_t expectedOffset = 6 + 16 * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    if (Le(bytes, entry, 1) != 64 || Le(bytes, entry + 1, 1) != 64) return "not 64 x 64";
    if (Le(bytes, entry + 4, 2) != 1 || Le(bytes, entry + 6, 2) != 32) return "not 32 bits";
    const std::uint32_t size = Le(bytes, entry + 8, 4);
    const std::uint32_t offset = Le(bytes, entry + 12, 4);
    if (offset != expectedOffset) return "image offset " + std::to_string(offset);
    // Summed in 64 bits, so a huge size cannot wrap round and pass.
    if (offset + static_cast<std::uint64_t>(size) > bytes.size()) return "image cut short";
    // The image: a bitmap header of 40 bytes for 64 x (2 x 64) pixels of 32 bits.
    if (size < 40 || Le(bytes, offset, 4) != 40 || Le(bytes, offset + 4, 4) != 64 ||
        Le(bytes, offset + 8, 4) != 128 || Le(bytes, offset + 14, 2) != 32) {
      return "image is not a 64 x 64, 32-bit bitmap";
    }
    // Header, colours, then a one-bit mask of 8 bytes per row: 40 + 16384 + 512 = 16936.
    if (size != 40 + 64 * 64 * 4 + 8 * 64) return "image size " + std::to_string(size);
    expectedOffset += size;
  }
  if (expectedOffset != bytes.size()) return "bytes after the last image";
  return std::string();
}

std::optional<std::string> RegistryText(RegistryRoot root, const std::string& key,
                                        const std::string& value) {
  const char* name = value.empty() ? nullptr : value.c_str();
  if (!RegReadValue(root, key.c_str(), name, nullptr, 0)) return std::nullopt;
  // Zero-filled and offered one byte short, so the text stays terminated.
  std::vector<char> buffer(65536, '\0');
  if (!RegReadValue(root, key.c_str(), name, buffer.data(),
                    static_cast<std::uint32_t>(buffer.size() - 1))) {
    return std::nullopt;
  }
  return std::string(buffer.data());
}

// A missing root gives an empty set, and an error midway ends the walk with the names found so
// far.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // As UTF-8 on every system (a Windows name need not fit its ANSI code page).
    if (it->is_directory()) continue;
    const std::u8string name = fs::relative(it->path(), root).u8string();
    files.insert(std::string(name.begin(), name.end()));
  }
  return files;
}

}  // namespace telvane::test
