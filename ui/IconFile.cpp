/*
 * Rebuilds an icon file in memory from a group resource and the image resources it refers to by
 * id, then hands the finished bytes over in a single write, so a failed lookup ends the work
 * before the disk is touched.
 */
#include "ui/IconFile.h"

#include <vector>

#include "platform/IconResource.h"
#include "platform/WholeFile.h"

namespace telvane {

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kGroupEntryBytes = 14;
constexpr std::size_t kDirectoryEntryBytes = 16;

unsigned Read16(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

bool WriteIconFile(const std::string& path, int groupId) {
  ResourceBytes group;
  if (!FindIconGroupResource(groupId, group) || group.size < kHeaderBytes) return false;
  const unsigned count = Read16(group.data + 4);
  // The count comes from the resource itself, so its entries must fit before one is read.
  if (group.size < kHeaderBytes + kGroupEntryBytes * count) return false;

  std::vector<std::uint8_t> file(group.data, group.data + kHeaderBytes);
  std::vector<ResourceBytes> images;
  // Image data starts behind the whole directory: two images give 6 + 16 * 2 = 38. The 64-bit type
  // keeps the sum from wrapping before the 32-bit check below.
  std::uint64_t offset = kHeaderBytes + kDirectoryEntryBytes * count;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* entry = group.data + kHeaderBytes + kGroupEntryBytes * i;
    ResourceBytes image;
    // A group entry holds a 2-byte image id at +12 where the file's entry has a 4-byte offset,
    // hence 14 bytes against 16.
    if (!FindIconImageResource(static_cast<int>(Read16(entry + 12)), image)) return false;
    if (offset + image.size > UINT32_MAX) return false;
    file.insert(file.end(), entry, entry + 8);
    Put32(file, static_cast<std::uint32_t>(image.size));
    Put32(file, static_cast<std::uint32_t>(offset));
    offset += image.size;
    images.push_back(image);
  }
  for (const ResourceBytes& image : images) {
    file.insert(file.end(), image.data, image.data + image.size);
  }
  return WriteWholeFile(path, file.data(), file.size());
}

}  // namespace telvane
