/*
 * Collects the profile's keys in order, package_key_1 first, decoding each one that is valid
 * base64 and skipping those left empty.
 */
#include "engine/PackageKeys.h"

#include "platform/Base64Block.h"
#include "platform/DeploymentProfile.h"

namespace telvane {

std::vector<std::string> PackageKeysFromProfile(const DeploymentProfile& profile) {
  std::vector<std::string> keys;
  for (const std::string* text : {&profile.package_key_1, &profile.package_key_2}) {
    if (text->empty()) continue;
    std::string der;
    keys.push_back(DecodeBase64Block(*text, der) ? der : *text);
  }
  return keys;
}

}  // namespace telvane
