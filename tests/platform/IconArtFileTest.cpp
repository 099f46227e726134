// The icon file that the Windows build compiles in is committed; it must be exactly what the icon
// drawing program draws, which the Linux build compiles in as its icon resources.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/IconResource.h"

namespace telvane {
namespace {

TEST(IconArtFileTest, CommittedIconFileIsTheDrawnIcon) {
  ResourceBytes group;
  ASSERT_TRUE(FindIconGroupResource(129, group));
  ASSERT_EQ(group.size, 6u + 14u) << "one image";
  ResourceBytes image;
  const int imageId = group.data[18] | group.data[19] << 8;
  ASSERT_TRUE(FindIconImageResource(imageId, image));

  // An icon file: the group's header and entry, with the image's offset (22) where the group
  // names the image resource, then the image.
  std::vector<std::uint8_t> expected(group.data, group.data + 18);
  for (const std::uint8_t b : {22, 0, 0, 0}) expected.push_back(b);
  expected.insert(expected.end(), image.data, image.data + image.size);

  std::ifstream in(std::string(TELVANE_SOURCE_DIR) + "/app/program/telvane-setup.ico",
                   std::ios::binary);
  ASSERT_TRUE(in) << "the committed icon file";
  const std::vector<std::uint8_t> committed((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
  EXPECT_TRUE(committed == expected)
      << "redraw it: telvane_icon_art --ico app/program/telvane-setup.ico";
}

}  // namespace
}  // namespace telvane
