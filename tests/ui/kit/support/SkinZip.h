// SkinZip: writes a small skin archive (file name -> content) for a test, with libzip.
#pragma once

#include <map>
#include <string>

namespace telvane::test {

// Returns false when the archive cannot be written.
bool WriteSkinZip(const std::string& path, const std::map<std::string, std::string>& files);

// A valid 1 x 1 PNG, for layouts that name images.
std::string TinyPng();

}  // namespace telvane::test
