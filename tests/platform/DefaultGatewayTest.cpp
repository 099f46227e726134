/*
 * Checks the lookup of the default gateway's IPv4 address and of a neighbour's hardware address,
 * first against prepared proc folders and then against the running machine. The fixture tests pass
 * a folder as the root to read from, which makes routes and neighbour entries predictable. The
 * last test leaves the root out and compares the results with what the ip command prints, feeding
 * the gateway found into the hardware address lookup. An address of 0 stands for no gateway
 * throughout.
 */
#include "platform/DefaultGateway.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>

namespace telvane {
namespace {

const std::string kFixtures = std::string(TELVANE_SOURCE_DIR) + "/tests/platform/fixtures/";

// inet_addr returns the address in network byte order, so the comparisons below require that same
// order from ReadDefaultGatewayAddress.
std::uint32_t Ip(const char* text) {
  return inet_addr(text);
}

TEST(DefaultGatewayTest, ChoosesTheUsableDefaultRouteWithTheLowestMetric) {
  struct Case {
    const char* procRoot;
    const char* expected;  // null: no gateway
  } cases[] = {
      // Several defaults: one without the gateway flag, metric 600, two with 100 (first wins).
      {"proc-gateways", "192.168.1.254"},
      {"proc-no-default", nullptr},
      // Broken lines are skipped; the one well-formed default route (blank separated) is used.
      {"proc-garbled", "192.168.1.3"},
      {"proc-missing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procRoot);
    const std::string root = kFixtures + c.procRoot;
    EXPECT_EQ(ReadDefaultGatewayAddress(root.c_str()), c.expected ? Ip(c.expected) : 0u);
  }
}

TEST(DefaultGatewayTest, HardwareAddressFromCompleteNeighbourEntries) {
  using Mac = std::array<std::uint8_t, 6>;
  struct Case {
    const char* procRoot;
    const char* address;
    bool found;
    Mac mac;
  } cases[] = {
      {"proc-gateways", "192.168.1.254", true, {0xa4, 0x91, 0xb1, 0x0c, 0x2d, 0x7e}},
      {"proc-gateways", "172.17.0.2", true, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}},
      {"proc-gateways", "192.168.1.1", false, {}},  // incomplete entry
      {"proc-gateways", "192.168.1.2", false, {}},  // unreadable hardware address
      {"proc-gateways", "10.0.0.1", false, {}},     // not in the table
      {"proc-gateways", "0.0.0.0", false, {}},
      {"proc-garbled", "192.168.1.3", true, {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01}},
      {"proc-missing", "192.168.1.254", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.procRoot) + " " + c.address);
    const std::string root = kFixtures + c.procRoot;
    Mac mac;
    // A known filler shows whether a failed lookup wrote anything: all six bytes must still be
    // 0x55 afterwards.
    mac.fill(0x55);
    EXPECT_EQ(ReadHardwareAddress(Ip(c.address), mac.data(), root.c_str()), c.found);
    if (c.found) {
      EXPECT_EQ(mac, c.mac);
    } else {
      EXPECT_EQ(mac, Mac({0x55, 0x55, 0x55, 0x55, 0x55, 0x55})) << "untouched on failure";
    }
  }
}

// Returns what the command wrote to standard output, or an empty string if no pipe could be
// opened. The exit status is ignored, so a missing tool simply looks like one that printed
// nothing.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  pclose(pipe);
  return output;
}

TEST(DefaultGatewayTest, AgreesWithIpRouteOnThisMachine) {
  // The default route iproute2 reports (lowest metric first, then listing order).
  std::istringstream routes(RunCommand("ip -4 route show default 2>/dev/null"));
  std::string expected;
  unsigned long bestMetric = 0;
  for (std::string line; std::getline(routes, line);) {
    std::istringstream words(line);
    std::string word, via;
    // A route printed without a metric counts as 0, which ranks it ahead of any route with a
    // positive one.
    unsigned long metric = 0;
    while (words >> word) {
      if (word == "via") words >> via;
      if (word == "metric") words >> metric;
    }
    // Routes on a link that is down and routes with no next hop cannot supply a gateway address.
    if (line.find("linkdown") != std::string::npos || via.empty()) continue;
    // The strict comparison keeps the first of several routes with equal metrics. The test for an
    // empty result comes first because bestMetric means nothing until one route is taken.
    if (expected.empty() || metric < bestMetric) {
      expected = via;
      bestMetric = metric;
    }
  }
  const std::uint32_t gateway = ReadDefaultGatewayAddress();
  EXPECT_EQ(gateway, expected.empty() ? 0u : Ip(expected.c_str())) << "ip route: " << expected;
  // Without a gateway there is no neighbour to ask about.
  if (expected.empty()) return;

  // Its hardware address as the neighbour table shows it, if the entry is complete.
  std::istringstream neigh(RunCommand("ip -4 neigh show to " + expected + " 2>/dev/null"));
  std::string lladdr;
  for (std::string word; neigh >> word;) {
    if (word == "lladdr") neigh >> lladdr;
  }
  std::uint8_t mac[6] = {};
  const bool found = ReadHardwareAddress(gateway, mac);
  // An entry without an lladdr word has no hardware address yet, and then the lookup must fail as
  // well.
  EXPECT_EQ(found, !lladdr.empty()) << "ip neigh: " << lladdr;
  if (found) {
    // Six pairs of hex digits, five colons and the terminator make 18 characters.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    EXPECT_EQ(text, lladdr);
  }
}

}  // namespace
}  // namespace telvane
