#include "ui/CurrentFilesFolder.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/LinkSafeTree.h"
#include "platform/NativePath.h"
#include "platform/PathRules.h"
#include "platform/Registry.h"
#include "platform/ScrambledLiteral.h"
#include "ui/AppRegistration.h"
#include "ui/InstallDirectory.h"

namespace telvane {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == NativePath::Separator();
}

}  // namespace

std::string CurrentFilesFolder::Registered(const std::string& appName) {
  if (!IsRegistrableName(appName)) return std::string();
  // Zero-filled, since the read does not terminate the text; a longer value is not read at all.
  std::vector<char> buffer(4096, '\0');
  if (!RegReadValue(RegistryRoot::LocalMachine, MachineKeyPath(appName).c_str(),
                    TV_TEXT("InstallLocation").c_str(), buffer.data(),
                    static_cast<std::uint32_t>(buffer.size() - 1))) {
    return std::string();
  }
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

bool CurrentFilesFolder::IsUsableLocation(const std::string& location) {
  std::string text = location;
  while (text.size() > 1 && IsSeparator(text.back())) text.pop_back();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  if (text.empty()) return false;
  const std::filesystem::path path = NativePath::FromText(text);
  if (!path.is_absolute()) return false;
  // The part below the root must pass the rules for install paths; a root alone is no folder of
  // an application.
  const std::string below = NativePath::ToText(path.relative_path());
  if (below.empty() || PathRules::Check(below) != PathFault::kNone) return false;
  // It must be a real folder: seen from its parent, without following a link in its place.
  const std::string parent = NativePath::ToText(path.parent_path());
  const LinkSafeTree tree(parent, LinkSafeTree::Opening::kExistingOnly);
  if (tree.Error() != 0) return false;
  return tree.KindOf(text) == LinkSafeTree::Kind::kFolder;
}

std::string CurrentFilesFolder::Choose(const std::string& appName) {
  const std::string registered = Registered(appName);
  if (IsUsableLocation(registered)) return registered;
  return InstallDirectory::Compose(std::string(), appName);
}

}  // namespace telvane
