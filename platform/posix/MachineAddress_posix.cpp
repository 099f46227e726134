/*
 * Obtains a six-byte hardware address. ReadMachineAddress generates a time-based UUID and passes
 * its node bytes on to MachineAddressFromNode, while ReadFirstHardwareAddress searches the network
 * interfaces under sysfs, or under `sysRoot` when one is given.
 */
#include <uuid/uuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/MachineAddress.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

constexpr std::size_t kNodeOffset = 10;  // the node: the last six bytes of the UUID

// "aa:bb:cc:dd:ee:ff" into six bytes; false for anything else.
bool ParseHardwareAddress(const std::string& text, std::uint8_t out[6]) {
  unsigned bytes[6];
  char tail = 0;
  // The final %c catches trailing text: exactly six fields gives 6, while a longer address gives 7
  // and is refused.
  if (std::sscanf(text.c_str(), TV_TEXT("%2x:%2x:%2x:%2x:%2x:%2x%c").c_str(), &bytes[0], &bytes[1],
                  &bytes[2], &bytes[3], &bytes[4], &bytes[5], &tail) != 6) {
    return false;
  }
  for (int i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
  return true;
}

}  // namespace

bool ReadFirstHardwareAddress(std::uint8_t address[6], const char* sysRoot) {
  const std::filesystem::path net =
      std::filesystem::path(sysRoot != nullptr ? std::string(sysRoot) : TV_TEXT("/sys").str()) /
      TV_TEXT("class/net").str();
  std::error_code ec;
  std::vector<std::string> names;
  // The error_code forms keep a missing folder from throwing; names gathered before an error are
  // still tried.
  for (std::filesystem::directory_iterator it(net, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified, so sorting makes the choice repeatable. It is text order:
  // eth10 comes before eth2.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(net / name / TV_TEXT("address").str());
    std::string line;
    if (!std::getline(in, line)) continue;
    std::uint8_t bytes[6];
    if (!ParseHardwareAddress(line, bytes)) continue;
    // The loopback interface reports all zeros, which identifies no machine.
    if (std::all_of(bytes, bytes + 6, [](std::uint8_t b) { return b == 0; })) continue;
    // `address` is written only on success.
    std::memcpy(address, bytes, 6);
    return true;
  }
  return false;
}

void ReadMachineAddress(std::uint8_t address[6], const char* sysRoot) {
  uuid_t uuid;
  uuid_generate_time(uuid);
  MachineAddressFromNode(uuid + kNodeOffset, address, sysRoot);
}

}  // namespace telvane
