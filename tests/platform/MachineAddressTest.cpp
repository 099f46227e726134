#include "platform/MachineAddress.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using Mac = std::array<std::uint8_t, 6>;

// A class/net tree with the given interfaces and their address files.
void AddInterface(const fs::path& sys, const std::string& name, const std::string& address) {
  const fs::path dir = sys / "class" / "net" / name;
  fs::create_directories(dir);
  std::ofstream(dir / "address") << address;
}

TEST(MachineAddressTest, FirstInterfaceInNameOrderWithAUsableAddress) {
  test::TempDir dir;
  const fs::path sys = dir.path() / "sys";
  AddInterface(sys, "lo", "00:00:00:00:00:00\n");
  AddInterface(sys, "eth1", "02:42:ac:11:00:02\n");
  AddInterface(sys, "eth0", "aa:bb:cc:dd:ee:0f\n");
  AddInterface(sys, "docker0", "not an address\n");
  AddInterface(sys, "ib0", "80:00:02:08:fe:80:00:00:00:00:00:00:00:00:00:00:00:00:00:00\n");
  AddInterface(sys, "bond0", "");
  Mac mac{};
  ASSERT_TRUE(ReadFirstHardwareAddress(mac.data(), sys.c_str()));
  EXPECT_EQ(mac, (Mac{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f}));
}

TEST(MachineAddressTest, NoUsableInterface) {
  test::TempDir dir;
  const fs::path sys = dir.path() / "sys";
  AddInterface(sys, "lo", "00:00:00:00:00:00\n");
  AddInterface(sys, "tun0", "\n");
  Mac mac{1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(ReadFirstHardwareAddress(mac.data(), sys.c_str()));
  EXPECT_EQ(mac, (Mac{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(ReadFirstHardwareAddress(mac.data(), (dir.path() / "none").c_str()));
}

// The address of this machine is the same on every call: the time-based UUID's node is the
// system's, and the fallback reads the same interface.
TEST(MachineAddressTest, StableForTheMachine) {
  Mac first{};
  Mac second{};
  ReadMachineAddress(first.data());
  ReadMachineAddress(second.data());
  EXPECT_EQ(first, second);
  Mac interface {};
  if ((first[0] & 0x01) != 0) {
    // Still a random node: there was no interface to fall back to.
    EXPECT_FALSE(ReadFirstHardwareAddress(interface.data()));
  }
}

// A node marked random (multicast bit) gives way to the first interface's address, when there is
// one; a hardware node is used as it is.
TEST(MachineAddressTest, RandomNodeFallsBackToTheFirstInterface) {
  test::TempDir dir;
  const fs::path withInterface = dir.path() / "with";
  AddInterface(withInterface, "eth0", "aa:bb:cc:dd:ee:0f\n");
  const fs::path without = dir.path() / "without";
  AddInterface(without, "lo", "00:00:00:00:00:00\n");
  struct Case {
    Mac node;
    const fs::path* sys;
    Mac expected;
  } cases[] = {
      {{0x01, 2, 3, 4, 5, 6}, &withInterface, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f}},
      {{0x01, 2, 3, 4, 5, 6}, &without, {0x01, 2, 3, 4, 5, 6}},
      {{0x02, 2, 3, 4, 5, 6}, &withInterface, {0x02, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    Mac mac{};
    MachineAddressFromNode(c.node.data(), mac.data(), c.sys->c_str());
    EXPECT_EQ(mac, c.expected);
  }
}

}  // namespace
}  // namespace telvane
