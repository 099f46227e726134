// Machine facts on every system: network fingerprint, event UUIDs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <set>

#include "telemetry/EventUuid.h"
#include "telemetry/SystemFacts.h"
#include "tests/support/ChildProcess.h"

namespace {

TEST(NetworkFingerprintTest, KnownAddressesGiveKnownNumbers) {
  // Expected values from an independent bitwise CRC-32 continued from 0x12345678 over the
  // upper-case, hyphen-separated address text, shifted right once and negated.
  struct Case {
    std::uint8_t mac[6];
    const char* fingerprint;
  };
  const Case cases[] = {
      {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "-928763668"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-112424331"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "-1561850242"},
      {{0xA4, 0x2B, 0xB0, 0xC1, 0x7E, 0x09}, "-26800799"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(telvane::FingerprintOfMac(c.mac), c.fingerprint);
    EXPECT_EQ(telvane::FingerprintOfMac(c.mac), telvane::FingerprintOfMac(c.mac));
  }
}

TEST(NetworkFingerprintTest, ThisMachineGivesAStableAnswer) {
  const std::string first = telvane::GetNetworkFingerprint();
  EXPECT_EQ(first, telvane::GetNetworkFingerprint());
  EXPECT_TRUE(first == telvane::FingerprintFallback() ||
              std::regex_match(first, std::regex("0|-[1-9][0-9]{0,9}")))
      << first;
}

TEST(EventUuidTest, KnownSequenceForAFixedSeed) {
  // The generator's first eight draws from seed 1 are 41, 18467, 6334, 26500, 19169, 15724,
  // 11478, 29358; fields 4 and 5 are 0x4000 | (26500 & 0xFFF) and 0x8000 + 19169 % 0x3FFF.
  telvane::EventUuidGenerator generator(1);
  EXPECT_EQ(generator.NewUuid(), "00294823-18be-4784-8ae2-3d6c2cd672ae");
  telvane::EventUuidGenerator again(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int value : expected) EXPECT_EQ(again.Draw(), value);
}

TEST(EventUuidTest, VersionAndVariantBitsAndFieldRanges) {
  const std::regex shape(
      "[0-7][0-9a-f]{3}[0-7][0-9a-f]{3}-[0-7][0-9a-f]{3}-4[0-9a-f]{3}-"
      "[89ab][0-9a-f]{3}-([0-7][0-9a-f]{3}){3}");
  for (std::uint32_t seed : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
    std::set<std::string> seen;
    telvane::EventUuidGenerator generator(seed);
    for (int i = 0; i < 2000; ++i) {
      const std::string uuid = generator.NewUuid();
      ASSERT_TRUE(std::regex_match(uuid, shape)) << uuid;
      const unsigned variant = std::stoul(uuid.substr(19, 4), nullptr, 16);
      ASSERT_GE(variant, 0x8000u);
      ASSERT_LE(variant, 0xBFFEu);  // modulo 0x3FFF never reaches 0xBFFF
      seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 2000u) << seed;  // no repeats within one sequence
  }
}

TEST(EventUuidTest, ProcessWideSequenceGivesFreshValues) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) seen.insert(telvane::NewEventUuid());
  EXPECT_EQ(seen.size(), 500u);
}

// Installers started in the same second must not send the same ids: a collector that keeps one
// event per id would drop one installer's events.
TEST(EventUuidTest, ProcessesStartedTogetherDrawDifferentIds) {
  struct Draw {
    long long before = -1, after = -2;
    std::string uuid;
  };
  for (int round = 0; round < 5; ++round) {
    telvane::test::ChildProcess first, second;
    ASSERT_TRUE(first.Start({TELVANE_EVENT_UUID_PROBE}, true));
    ASSERT_TRUE(second.Start({TELVANE_EVENT_UUID_PROBE}, true));
    Draw draws[2];
    telvane::test::ChildProcess* children[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      std::string line;
      ASSERT_TRUE(children[i]->ReadLine(line, std::chrono::seconds(60)));
      char uuid[80] = {};
      ASSERT_EQ(
          std::sscanf(line.c_str(), "%lld %79s %lld", &draws[i].before, uuid, &draws[i].after), 3)
          << line;
      draws[i].uuid = uuid;
    }
    // Only a round whose two draws fell in one second shows anything; retry across a boundary.
    if (draws[0].before != draws[0].after || draws[1].before != draws[1].after ||
        draws[0].before != draws[1].before) {
      continue;
    }
    EXPECT_NE(draws[0].uuid, draws[1].uuid);
    return;
  }
  FAIL() << "no two processes drew in the same second";
}

}  // namespace
