// CompletionChecks: reading back what an installer run left behind - files, desktop entries,
// icon files, registry values and the folder tree - for the installer program's tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "tests/support/DesktopEntry.h"
#include "tests/support/FileContent.h"

namespace telvane::test {

// Waits until a file exists (the started client writes its record on its own time); false when
// none appeared within the time given.
bool WaitForFile(const std::filesystem::path& path, int timeoutMs);

// What is wrong with the bytes as an icon file of 64 x 64, 32-bit images; empty when nothing.
std::string IcoProblems(const std::string& bytes);

// A REG_SZ value as text (up to its terminator); nullopt when the key or value is missing.
std::optional<std::string> RegistryText(RegistryRoot root, const std::string& key,
                                        const std::string& value /* empty: default */);

// Every file (not folder) below root, as paths relative to it.
std::set<std::string> FilesUnder(const std::filesystem::path& root);

}  // namespace telvane::test
