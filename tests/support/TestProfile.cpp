#include "TestProfile.h"

#include <json/json.h>
#include <stdlib.h>

#include <fstream>

namespace telvane::test {

bool TestProfile::Write(const std::filesystem::path& file,
                        const std::map<std::string, std::string>& values) {
  Json::Value root(Json::objectValue);
  for (const auto& [key, value] : values) root[key] = value;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  Json::StreamWriterBuilder writer;
  out << Json::writeString(writer, root) << "\n";
  return static_cast<bool>(out.flush());
}

bool TestProfile::Activate(const std::filesystem::path& file,
                           const std::map<std::string, std::string>& values) {
  return Write(file, values) && setenv("TELVANE_PROFILE", file.c_str(), 1) == 0;
}

}  // namespace telvane::test
