// OS version, machine identifier, machine address and default gateway on Windows, each compared
// with what the system says through another of its own interfaces.
#include <winsock2.h>  // before windows.h, which it includes

#include <gtest/gtest.h>
#include <iphlpapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DefaultGateway.h"
#include "platform/MachineAddress.h"
#include "platform/MachineId.h"
#include "platform/OsVersion.h"

namespace telvane {
namespace {

// Gives an empty string for a missing value, one of another type or one too long for the buffer,
// so callers must check for empty before comparing. The view flag selects the 32-bit or 64-bit
// registry.
std::wstring RegistryText(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view) {
  wchar_t buffer[256] = {};
  // One element is held back from the size, so the zeroed buffer still ends the text.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ | view, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  return buffer;
}

// The version as the registry records it; newer systems keep "6.3" in CurrentVersion and the
// real numbers in CurrentMajorVersionNumber and CurrentMinorVersionNumber.
TEST(Win32OsVersion, MatchesTheRegistryRecord) {
  OsVersion version;
  ASSERT_TRUE(GetOsVersion(version));
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  DWORD major = 0, minor = 0, size = sizeof(DWORD);
  std::wstring expected;
  // The 64-bit view is named outright, because a 32-bit build would otherwise be redirected to its
  // own branch of SOFTWARE.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentMajorVersionNumber",
                   RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &major,
                   &size) == ERROR_SUCCESS) {
    // size is both input and output, so it is set again before the next call.
    size = sizeof(DWORD);
    RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentMinorVersionNumber",
                 RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &minor, &size);
    // Major 10 and minor 0 give "10.0", the same form as the CurrentVersion text used in the other
    // branch.
    expected = std::to_wstring(major) + L"." + std::to_wstring(minor);
  } else {
    expected = RegistryText(HKEY_LOCAL_MACHINE, key, L"CurrentVersion", RRF_SUBKEY_WOW6464KEY);
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(std::to_wstring(version.major) + L"." + std::to_wstring(version.minor), expected);
  // The patch part of the version is the Windows build number.
  EXPECT_EQ(std::to_wstring(version.patch),
            RegistryText(HKEY_LOCAL_MACHINE, key, L"CurrentBuildNumber", RRF_SUBKEY_WOW6464KEY));
}

TEST(Win32MachineId, IsTheMachineGuidOfThe64BitView) {
  const std::wstring guid = RegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                                         L"MachineGuid", RRF_SUBKEY_WOW6464KEY);
  ASSERT_FALSE(guid.empty()) << "the system has no machine GUID";
  const std::string id = ReadMachineId();
  // Widening character by character is enough because a GUID text is plain ASCII.
  EXPECT_EQ(std::wstring(id.begin(), id.end()), guid);
  // 32 hexadecimal digits and 4 hyphens, without braces.
  EXPECT_EQ(id.size(), 36u);
}

// Asks twice: the first call has no buffer and only reports the size needed, the second fills it.
// A system without adapters answers the first call with another code and gives an empty list.
std::vector<std::array<std::uint8_t, 6>> AdapterAddresses() {
  std::vector<std::array<std::uint8_t, 6>> addresses;
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return addresses;
  std::vector<unsigned char> buffer(size);
  auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (GetAdaptersInfo(adapters, &size) != ERROR_SUCCESS) return addresses;
  // The records are linked inside buffer, which ends with this function, so the addresses are
  // copied out.
  for (const IP_ADAPTER_INFO* a = adapters; a != nullptr; a = a->Next) {
    // Adapters without a six-byte address, such as some tunnels, cannot match the node and are
    // left out.
    if (a->AddressLength != 6) continue;
    std::array<std::uint8_t, 6> mac;
    std::copy(a->Address, a->Address + 6, mac.begin());
    addresses.push_back(mac);
  }
  return addresses;
}

// The node of a sequential UUID is stable within a run, and it is an adapter's address whenever
// it is not a random (multicast-marked) one.
TEST(Win32MachineAddress, IsStableAndAnAdapterWhenNotRandom) {
  std::array<std::uint8_t, 6> first{}, second{};
  ReadMachineAddress(first.data());
  ReadMachineAddress(second.data());
  EXPECT_EQ(first, second);
  const auto adapters = AdapterAddresses();
  // The lowest bit of the first byte marks a multicast address: 0x02 leaves it clear and is
  // checked, 0x03 has it set and counts as random. With no adapters listed there is nothing to
  // compare with.
  if ((first[0] & 0x01) == 0 && !adapters.empty()) {
    EXPECT_NE(std::find(adapters.begin(), adapters.end(), first), adapters.end());
  }
}

TEST(Win32DefaultGateway, IsTheFirstAdaptersGateway) {
  ULONG size = 0;
  // Stays 0 when there is no adapter or its gateway text does not parse, and the function under
  // test must then report 0 too.
  std::uint32_t expected = 0;
  if (GetAdaptersInfo(nullptr, &size) == ERROR_BUFFER_OVERFLOW) {
    std::vector<unsigned char> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(adapters, &size) == ERROR_SUCCESS) {
      // Only the first record of the list and its first gateway count, even if a later adapter has
      // a gateway of its own.
      const std::string text = adapters->GatewayList.IpAddress.String;
      unsigned a = 0, b = 0, c = 0, d = 0;
      if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                       static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
        // Copying the bytes keeps the first part of the dotted text at the lowest address,
        // whatever the byte order of the machine.
        std::memcpy(&expected, bytes, 4);  // network byte order
      }
    }
  }
  EXPECT_EQ(ReadDefaultGatewayAddress(), expected);
  std::uint8_t mac[6];
  // Address 0 stands for no gateway, so no hardware address may be reported for it.
  EXPECT_FALSE(ReadHardwareAddress(0, mac));
}

}  // namespace
}  // namespace telvane
