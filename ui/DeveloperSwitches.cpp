/*
 * Reads two per-user registry values under one key and turns them into decisions: the first by its
 * mere presence, the second by comparing its text. A failed read counts as the switch being off,
 * so a user without the key gets neither effect.
 */
#include "ui/DeveloperSwitches.h"

#include <cstring>
#include <string_view>

#include "platform/AsciiCase.h"
#include "platform/DebugConsole.h"
#include "platform/Registry.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

constexpr ScrambledLiteral kSubKey("Software\\Telvane\\Setup");
constexpr ScrambledLiteral kConsoleValue("DebugConsole");
constexpr ScrambledLiteral kTestModeValue("Environment");
constexpr ScrambledLiteral kTestModeText("test");

constexpr std::uint32_t kValueBufferSize = 260;

}  // namespace

void OpenDebugConsole() {
  // Left uninitialised because the result of the read alone decides; the bytes are not looked at.
  char buffer[kValueBufferSize];
  if (!RegReadValue(RegistryRoot::CurrentUser, kSubKey.Reveal().c_str(),
                    kConsoleValue.Reveal().c_str(), buffer, sizeof buffer)) {
    return;
  }
  AttachDebugConsole();
}

bool ReadTestMode() {
  // Zero-filled, since the read does not terminate the text.
  char buffer[kValueBufferSize] = {};
  if (!RegReadValue(RegistryRoot::CurrentUser, kSubKey.Reveal().c_str(),
                    kTestModeValue.Reveal().c_str(), buffer, sizeof buffer)) {
    return false;
  }
  // The bound covers a value that fills all 260 bytes and leaves no zero.
  const std::string_view text(buffer, strnlen(buffer, sizeof buffer));
  return EqualsIgnoringAsciiCase(text, kTestModeText.Reveal().view());
}

}  // namespace telvane
