// Machine facts of the Linux stand-ins: the gateway from fixture network tables, the device
// identifier from the system root's machine-id file, the version of the running kernel.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "telemetry/SystemFacts.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"

namespace {

using telvane::test::EnvironmentVariable;
using telvane::test::TempDir;

// Routing and neighbour tables in the kernel's text layout.
void WriteTables(const std::string& procRoot, const std::string& route, const std::string& arp) {
  // Both files begin with the kernel's heading line, so an empty route or arp text gives a table
  // without entries, not an empty file.
  std::filesystem::create_directories(procRoot + "/net");
  std::ofstream(procRoot + "/net/route")
      << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      << route;
  std::ofstream(procRoot + "/net/arp")
      << "IP address       HW type     Flags       HW address            Mask     Device\n"
      << arp;
}

TEST(NetworkFingerprintTest, FollowsTheDefaultGatewayOrFallsBack) {
  // 192.168.1.1 is 0101A8C0 in the table's byte order.
  const std::string route =
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  // Flags 0x2 mark a completed entry; the incomplete case below has 0x0 and a zero address.
  const std::string arp =
      "192.168.1.1      0x1         0x2         00:11:22:33:44:55     *        eth0\n";
  struct Case {
    const char* name;
    std::string route;
    std::string arp;
    bool found;
  };
  // Each case marked false breaks one link of the chain from default route to gateway address to
  // neighbour entry.
  const Case cases[] = {
      {"gateway answered", route, arp, true},
      {"no default route", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", arp,
       false},
      {"no tables at all", "", "", false},
      {"gateway not in the neighbour table", route,
       "192.168.1.7      0x1         0x2         00:11:22:33:44:55     *        eth0\n", false},
      {"incomplete neighbour entry", route,
       "192.168.1.1      0x1         0x0         00:00:00:00:00:00     *        eth0\n", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string proc = dir / "proc";
    // With both texts empty nothing is written, so that case runs against a folder that does not
    // exist.
    if (!c.route.empty() || !c.arp.empty()) WriteTables(proc, c.route, c.arp);
    const std::string fingerprint = telvane::GetNetworkFingerprint(proc.c_str());
    if (c.found) {
      // This is the number that FingerprintOfMac gives for 00:11:22:33:44:55, so the text form and
      // the table lead to the same result.
      EXPECT_EQ(fingerprint, "-928763668") << c.name;
      std::uint8_t mac[6];
      ASSERT_TRUE(telvane::GetGatewayMac(mac, proc.c_str())) << c.name;
      // The last byte is right only if the address was read to its end.
      EXPECT_EQ(mac[5], 0x55);
    } else {
      EXPECT_EQ(fingerprint, telvane::FingerprintFallback()) << c.name;
    }
  }
  // The fallback is not a number a real address could give.
  EXPECT_FALSE(std::regex_match(telvane::FingerprintFallback(), std::regex("-?[0-9]+")));
}

// With the terminator, 63 characters fill the 64 bytes exactly. At 64 characters the expected
// answer is empty text, not an identifier cut short, since a shortened one could pass for a real
// one.
TEST(DeviceIdentifierTest, FitsA64ByteBufferWithItsTerminator) {
  struct Case {
    const char* name;
    // The two length cases also have nullptr here, because their text is built at run time; the
    // loop recognises them by name and writes their files.
    const char* content;  // nullptr: no file
    std::string expected;
  };
  const std::string id63(63, 'a');
  const std::string id64(64, 'b');
  const Case cases[] = {
      {"usual machine id", "0123456789abcdef0123456789abcdef\n",
       "0123456789abcdef0123456789abcdef"},
      {"63 characters", nullptr, id63},
      {"64 characters", nullptr, ""},
      {"missing file", nullptr, ""},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    TempDir root;
    std::filesystem::create_directories(root / "etc");
    const std::string name = c.name;
    if (c.content != nullptr) std::ofstream(root / "etc/machine-id") << c.content;
    if (name == "63 characters") std::ofstream(root / "etc/machine-id") << id63 << "\n";
    if (name == "64 characters") std::ofstream(root / "etc/machine-id") << id64 << "\n";
    const char* saved = std::getenv("TELVANE_SYSTEM_ROOT");
    // The value is copied before the variable is changed, because the pointer from getenv may not
    // survive that change.
    const std::string restore = saved != nullptr ? saved : "";
    ASSERT_TRUE(EnvironmentVariable::Set("TELVANE_SYSTEM_ROOT", root.path().string()));
    EXPECT_EQ(telvane::GetDeviceIdentifier(), c.expected) << c.name;
    // The pointer is only compared with null here, which keeps a variable that was set but empty
    // apart from one that was not set.
    if (saved != nullptr)
      EnvironmentVariable::Set("TELVANE_SYSTEM_ROOT", restore);
    else
      EnvironmentVariable::Remove("TELVANE_SYSTEM_ROOT");
  }
}

TEST(OsVersionStringTest, ThreeNumbersOfTheRunningKernel) {
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  const std::string text = telvane::GetOsVersionString();
  std::smatch m;
  // The whole text has to match, so a suffix such as "-generic" would fail. The match results
  // point into text, which therefore has to outlive m.
  ASSERT_TRUE(std::regex_match(text, m, std::regex("([0-9]+)\\.([0-9]+)\\.([0-9]+)"))) << text;
  // The release starts with the same major and minor numbers.
  const std::string release = name.release;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "6.8" against a release like "6.8.0-45-generic".
  EXPECT_EQ(release.rfind(m[1].str() + "." + m[2].str(), 0), 0u) << release << " vs " << text;
}

}  // namespace
