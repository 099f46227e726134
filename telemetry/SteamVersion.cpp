#include <cstring>

#include "platform/FileHelpers.h"
#include "platform/Registry.h"
#include "platform/ScrambledLiteral.h"
#include "telemetry/SystemFacts.h"

namespace telvane {

namespace {

// The default value of a command key under the classes root, at most 260 bytes.
bool ReadCommand(const char* subKey, std::string& command) {
  char buffer[261] = {};
  if (!RegReadValue(RegistryRoot::ClassesRoot, subKey, nullptr, buffer, 260)) return false;
  command.assign(buffer, strnlen(buffer, 260));
  return true;
}

}  // namespace

std::string GetSteamVersion() {
  const std::string notInstalled = TV_TEXT("未安装").str();
  std::string command;
  if (!ReadCommand(TV_TEXT("steam\\Shell\\Open\\Command").c_str(), command) &&
      !ReadCommand(TV_TEXT("steamlink\\Shell\\Open\\Command").c_str(), command))
    return notInstalled;
  if (command.empty()) return notInstalled;

  std::string lower = command;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string exe = TV_TEXT("steam.exe").str();
  const std::size_t found = lower.rfind(exe);
  if (found == std::string::npos) return notInstalled;
  // The path runs from the start of the command, after its opening quote, to the end of
  // "steam.exe". An unquoted command keeps its first character.
  const std::size_t start = command[0] == '"' ? 1 : 0;
  const std::size_t end = found + exe.size();
  if (end <= start) return notInstalled;
  // File names ignore letter case where the command was registered; here they may not, so the
  // path is tried as registered and then lower-cased.
  std::string path = command.substr(start, end - start);
  if (!FileExists(path.c_str())) {
    path = lower.substr(start, end - start);
    if (!FileExists(path.c_str())) return notInstalled;
  }
  const std::string version = GetFileVersionString(path);
  return version.empty() ? TV_TEXT("0.0.0.0").str() : version;
}

}  // namespace telvane
