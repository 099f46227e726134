// The icon resources are drawn at build time (resources/IconArt.cpp) and compiled in from the
// generated tables below.
#include <cstdint>

#include "platform/IconResource.h"

namespace telvane {

namespace {

struct Resource {
  int id;
  const std::uint8_t* data;
  std::size_t size;
};

#include "IconResourceData.inc"

bool Find(const Resource* table, std::size_t count, int id, ResourceBytes& out) {
  for (std::size_t i = 0; i < count; ++i) {
    if (table[i].id != id) continue;
    out.data = table[i].data;
    out.size = table[i].size;
    return true;
  }
  return false;
}

}  // namespace

bool FindIconGroupResource(int id, ResourceBytes& out) {
  return Find(kIconGroups, sizeof kIconGroups / sizeof kIconGroups[0], id, out);
}

bool FindIconImageResource(int id, ResourceBytes& out) {
  return Find(kIconImages, sizeof kIconImages / sizeof kIconImages[0], id, out);
}

}  // namespace telvane
