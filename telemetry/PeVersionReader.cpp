/*
 * Walks a PE file from its DOS header through the section table and resource tree to one version
 * block. FileView does the file reads and gives an empty optional or false for a range outside the
 * file, so each step of Read can stop at the first missing value. Tree offsets count from the
 * start of the resource data, while the block itself is found by a relative virtual address that
 * RvaToOffset maps through the sections. The tree is read at exactly three levels without
 * recursion, so a directory that points back to itself cannot cause a loop.
 */
#include "telemetry/PeVersionReader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace telvane {

namespace {

constexpr std::uint16_t kResourceTypeVersion = 16;
constexpr std::uint16_t kVersionInfoName = 1;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BDu;
// Caps the buffer that Read allocates from a size stated in the file.
constexpr std::uint64_t kMaxResourceBytes = 64u * 1024u * 1024u;

// Bounded little-endian reads from an open file.
class FileView {
 public:
  // The size is measured once here and bounds every later read. If the end position cannot be
  // found it stays 0, and the reads of headers then fail.
  explicit FileView(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  bool ok() const { return static_cast<bool>(in_); }
  std::uint64_t size() const { return size_; }

  bool Bytes(std::uint64_t offset, void* out, std::size_t count) {
    // Subtracting from the size, rather than adding offset and count, keeps a huge offset from
    // wrapping past the check.
    if (offset > size_ || count > size_ - offset) return false;
    // An earlier short read leaves the stream in a failed state, in which the next read would fail
    // too.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in_.gcount()) == count;
  }
  std::optional<std::uint16_t> U16(std::uint64_t offset) {
    unsigned char b[2];
    if (!Bytes(offset, b, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::optional<std::uint32_t> U32(std::uint64_t offset) {
    unsigned char b[4];
    if (!Bytes(offset, b, 4)) return std::nullopt;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// The four section header fields needed to turn an address in the loaded image into a position in
// the file.
struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t virtualSize;
  std::uint32_t rawSize;
  std::uint32_t rawOffset;
};

// File offset of `count` bytes at a relative virtual address, when they lie in one section's data.
std::optional<std::uint64_t> RvaToOffset(const std::vector<Section>& sections, std::uint32_t rva,
                                         std::uint32_t count) {
  for (const Section& s : sections) {
    const std::uint64_t start = s.virtualAddress;
    // A virtual size of zero falls back to the raw size, otherwise the section would match no
    // address.
    const std::uint64_t span = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    if (rva < start || rva >= start + span) continue;
    const std::uint64_t delta = rva - start;
    // A section can be larger in memory than in the file. With a raw size of 0x1000, 0x20 bytes at
    // delta 0xFF0 would end at 0x1010, past the stored data, so there is no offset.
    if (delta + count > s.rawSize) return std::nullopt;
    return static_cast<std::uint64_t>(s.rawOffset) + delta;
  }
  return std::nullopt;
}

// Entry of a resource directory: its id (names have none) and where it points.
struct DirectoryEntry {
  bool named;
  std::uint16_t id;
  bool isDirectory;
  std::uint32_t target;  // offset from the start of the resource section
};

// `base` is the file offset of the tree and `limit` its length; `offset` counts from `base`. A
// directory is a 16-byte header, with the named and numbered entry counts at 12 and 14, followed
// by 8-byte entries.
std::optional<std::vector<DirectoryEntry>> ReadDirectory(FileView& file, std::uint64_t base,
                                                         std::uint64_t limit,
                                                         std::uint32_t offset) {
  if (static_cast<std::uint64_t>(offset) + 16 > limit) return std::nullopt;
  const auto named = file.U16(base + offset + 12);
  const auto ids = file.U16(base + offset + 14);
  if (!named || !ids) return std::nullopt;
  const std::uint32_t count = static_cast<std::uint32_t>(*named) + *ids;
  // Checked before the reserve, so a false count cannot claim more room than the tree could fill.
  if (static_cast<std::uint64_t>(offset) + 16 + static_cast<std::uint64_t>(count) * 8 > limit)
    return std::nullopt;
  std::vector<DirectoryEntry> entries;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = base + offset + 16 + static_cast<std::uint64_t>(i) * 8;
    const auto name = file.U32(at);
    const auto data = file.U32(at + 4);
    if (!name || !data) return std::nullopt;
    DirectoryEntry entry;
    // The top bit of each word is a flag: in the first it marks a name, in the second a
    // subdirectory. A second word of 0x80000018 means a directory at offset 0x18.
    entry.named = (*name & 0x80000000u) != 0;
    entry.id = entry.named ? 0 : static_cast<std::uint16_t>(*name & 0xFFFFu);
    entry.isDirectory = (*data & 0x80000000u) != 0;
    entry.target = *data & 0x7FFFFFFFu;
    entries.push_back(entry);
  }
  return entries;
}

// The result points into `entries`, so the vector must outlive it unchanged.
const DirectoryEntry* FindId(const std::vector<DirectoryEntry>& entries, std::uint16_t id) {
  for (const DirectoryEntry& e : entries)
    if (!e.named && e.id == id) return &e;
  return nullptr;
}

// Writes `version` only after every check has passed, so a refused block leaves the caller's value
// as it was.
bool ParseVersionBlock(const std::vector<unsigned char>& block,
                       PeVersionReader::FileVersion& version) {
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  constexpr std::size_t kKeyBytes = sizeof kKey;  // with the terminator
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kFixedInfoBytes = 52;
  // Makes the header and key reads below safe to index, since the u16 and u32 helpers do no bounds
  // check.
  if (block.size() < kHeader + kKeyBytes) return false;
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(block[at] | (block[at + 1] << 8));
  };
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(block[at]) |
           (static_cast<std::uint32_t>(block[at + 1]) << 8) |
           (static_cast<std::uint32_t>(block[at + 2]) << 16) |
           (static_cast<std::uint32_t>(block[at + 3]) << 24);
  };
  const std::size_t length = u16(0);
  const std::size_t valueLength = u16(2);
  // The block's own length may be shorter than the resource but not longer; the later checks use
  // it as the limit.
  if (length > block.size() || length < kHeader + kKeyBytes) return false;
  for (std::size_t i = 0; i < kKeyBytes / 2; ++i)
    if (u16(kHeader + 2 * i) != static_cast<std::uint16_t>(kKey[i])) return false;
  if (valueLength < kFixedInfoBytes) return false;
  // The value starts at the next multiple of four after the key: 6 + 32 = 38 rounds up to 40, so
  // the length must be at least 92.
  const std::size_t value = (kHeader + kKeyBytes + 3) & ~static_cast<std::size_t>(3);
  if (value + kFixedInfoBytes > length) return false;
  if (u32(value) != kFixedInfoSignature) return false;
  version.mostSignificant = u32(value + 8);
  version.leastSignificant = u32(value + 12);
  return true;
}

}  // namespace

bool PeVersionReader::Read(const std::string& path, FileVersion& version) {
  FileView file(path);
  if (!file.ok()) return false;

  const auto mz = file.U16(0);
  const auto peOffset = file.U32(0x3C);
  if (!mz || *mz != 0x5A4D || !peOffset) return false;
  const auto signature = file.U32(*peOffset);
  if (!signature || *signature != 0x00004550u) return false;

  // Widened to 64 bits so that a header offset near 4 GB cannot wrap in the sums below.
  const std::uint64_t coff = static_cast<std::uint64_t>(*peOffset) + 4;
  const auto sectionCount = file.U16(coff + 2);
  const auto optionalSize = file.U16(coff + 16);
  if (!sectionCount || !optionalSize) return false;
  const std::uint64_t optional = coff + 20;
  const auto magic = file.U16(optional);
  if (!magic) return false;
  std::uint64_t directories = 0;
  std::uint64_t directoryCountAt = 0;
  // The two formats differ here only in position: PE32+ (0x20B) has the directory count and table
  // 16 bytes further on than PE32 (0x10B).
  if (*magic == 0x10B) {
    directoryCountAt = optional + 92;
    directories = optional + 96;
  } else if (*magic == 0x20B) {
    directoryCountAt = optional + 108;
    directories = optional + 112;
  } else {
    return false;
  }
  const auto directoryCount = file.U32(directoryCountAt);
  // Resources are the third data directory, index 2, so at least three must be present.
  if (!directoryCount || *directoryCount < 3) return false;
  if (directories + 3 * 8 > optional + *optionalSize) return false;
  const auto resourceRva = file.U32(directories + 2 * 8);
  const auto resourceSize = file.U32(directories + 2 * 8 + 4);
  if (!resourceRva || !resourceSize || *resourceRva == 0 || *resourceSize < 16) return false;

  std::vector<Section> sections;
  // The section table follows the optional header at its declared size, which can vary; each
  // section header takes 40 bytes.
  const std::uint64_t sectionTable = optional + *optionalSize;
  for (std::uint16_t i = 0; i < *sectionCount; ++i) {
    const std::uint64_t at = sectionTable + static_cast<std::uint64_t>(i) * 40;
    const auto virtualSize = file.U32(at + 8);
    const auto virtualAddress = file.U32(at + 12);
    const auto rawSize = file.U32(at + 16);
    const auto rawOffset = file.U32(at + 20);
    if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) return false;
    sections.push_back(Section{*virtualAddress, *virtualSize, *rawSize, *rawOffset});
  }

  // The resource tree is read only from the file data of the section that holds it.
  std::optional<std::uint64_t> base;
  std::uint32_t treeSize = 0;
  for (const Section& s : sections) {
    if (*resourceRva < s.virtualAddress || *resourceRva - s.virtualAddress >= s.rawSize) continue;
    const std::uint32_t delta = *resourceRva - s.virtualAddress;
    // The tree ends at the stated size or at the end of the section's raw data, whichever comes
    // first: 0x3000 stated with 0x2000 left gives 0x2000.
    treeSize = std::min(*resourceSize, s.rawSize - delta);
    base = static_cast<std::uint64_t>(s.rawOffset) + delta;
    break;
  }
  if (!base || *base > file.size() || treeSize > file.size() - *base) return false;

  // Type -> name -> language, three levels.
  const auto types = ReadDirectory(file, *base, treeSize, 0);
  if (!types) return false;
  const DirectoryEntry* type = FindId(*types, kResourceTypeVersion);
  if (type == nullptr || !type->isDirectory) return false;
  const auto names = ReadDirectory(file, *base, treeSize, type->target);
  if (!names || names->empty()) return false;
  const DirectoryEntry* name = FindId(*names, kVersionInfoName);
  // With no entry of id 1 the first one is taken, whether it is named or numbered.
  if (name == nullptr) name = &names->front();
  if (!name->isDirectory) return false;
  const auto languages = ReadDirectory(file, *base, treeSize, name->target);
  if (!languages || languages->empty()) return false;
  const DirectoryEntry& language = languages->front();
  // The third level must hold a leaf, whose target is a 16-byte data entry inside the tree.
  if (language.isDirectory || static_cast<std::uint64_t>(language.target) + 16 > treeSize)
    return false;

  // Unlike the tree's targets this is an image address, and it may fall in another section than
  // the tree.
  const auto dataRva = file.U32(*base + language.target);
  const auto dataSize = file.U32(*base + language.target + 4);
  if (!dataRva || !dataSize || *dataSize == 0 || *dataSize > kMaxResourceBytes) return false;
  const auto dataOffset = RvaToOffset(sections, *dataRva, *dataSize);
  // A section may claim more raw data than the file holds: the block must lie in the file before
  // room is made for it.
  if (!dataOffset || *dataOffset > file.size() || *dataSize > file.size() - *dataOffset)
    return false;
  std::vector<unsigned char> block(*dataSize);
  if (!file.Bytes(*dataOffset, block.data(), block.size())) return false;
  return ParseVersionBlock(block, version);
}

}  // namespace telvane
