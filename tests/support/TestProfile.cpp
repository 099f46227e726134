/*
 * Writes a map as a JSON profile and can point TELVANE_PROFILE at it.
 */
#include "tests/support/TestProfile.h"

#include <json/json.h>

#include <fstream>

#include "tests/support/EnvironmentVariable.h"

namespace telvane::test {

bool TestProfile::Write(const std::filesystem::path& file,
                        const std::map<std::string, std::string>& values) {
  Json::Value root(Json::objectValue);
  for (const auto& [key, value] : values) root[key] = value;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  Json::StreamWriterBuilder writer;
  out << Json::writeString(writer, root) << "\n";
  // A file that could not be opened also ends up here as false, because the stream is already in a
  // failed state.
  return static_cast<bool>(out.flush());
}

bool TestProfile::Activate(const std::filesystem::path& file,
                           const std::map<std::string, std::string>& values) {
  // The file is written first, so a failed write leaves the variable as it was.
  return Write(file, values) && EnvironmentVariable::Set("TELVANE_PROFILE", file.string());
}

}  // namespace telvane::test
