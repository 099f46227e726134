// TreeSnapshot: every entry below a folder, links not followed, as relative path -> what it is:
// a file's bytes, "<dir>" for a folder, "-> target" for a link. Two snapshots compare equal when
// nothing below the folder was written, renamed, removed or added.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace telvane::test {

std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root);

}  // namespace telvane::test
