// The icon resources of the Windows layer, as the installer's resource script puts them into a
// program (this test program compiles in the same script).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/IconResource.h"

namespace telvane {
namespace {

TEST(IconResourceWin32Test, Group129HoldsOne64By64ImageOf32Bits) {
  ResourceBytes group;
  ASSERT_TRUE(FindIconGroupResource(129, group));
  ASSERT_EQ(group.size, 6u + 14u);
  const std::uint8_t* g = group.data;
  EXPECT_EQ(g[0] | g[1] << 8, 0);  // reserved
  EXPECT_EQ(g[2] | g[3] << 8, 1);  // icon
  EXPECT_EQ(g[4] | g[5] << 8, 1);  // one image
  EXPECT_EQ(g[6], 64);
  EXPECT_EQ(g[7], 64);
  EXPECT_EQ(g[12] | g[13] << 8, 32);
  const std::uint32_t bytes =
      g[14] | g[15] << 8 | g[16] << 16 | static_cast<std::uint32_t>(g[17]) << 24;
  const int imageId = g[18] | g[19] << 8;

  ResourceBytes image;
  ASSERT_TRUE(FindIconImageResource(imageId, image));
  EXPECT_EQ(image.size, bytes) << "the group names the image's size";
  // The system makes an icon of those bytes, of the named size.
  HICON icon =
      CreateIconFromResourceEx(const_cast<BYTE*>(image.data), static_cast<DWORD>(image.size), TRUE,
                               0x00030000, 64, 64, LR_DEFAULTCOLOR);
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap{};
  ASSERT_NE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), 0);
  EXPECT_EQ(bitmap.bmWidth, 64);
  EXPECT_EQ(bitmap.bmHeight, 64);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

TEST(IconResourceWin32Test, TheIconIsInChinesePrc) {
  const HMODULE self = GetModuleHandleW(nullptr);
  EXPECT_NE(FindResourceExW(self, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(129),
                            MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)),
            nullptr);
  EXPECT_EQ(FindResourceExW(self, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(129),
                            MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
            nullptr);
}

TEST(IconResourceWin32Test, MissingIdentifiersAreNotFound) {
  ResourceBytes out;
  EXPECT_FALSE(FindIconGroupResource(130, out));
  EXPECT_FALSE(FindIconGroupResource(0, out));
  EXPECT_FALSE(FindIconGroupResource(-1, out));
  EXPECT_FALSE(FindIconImageResource(4242, out));
  EXPECT_EQ(out.data, nullptr);
}

}  // namespace
}  // namespace telvane
