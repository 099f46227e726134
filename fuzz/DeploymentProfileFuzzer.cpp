// Fuzz target: a deployment profile document applied over the compiled profile. A refused document
// must leave every value as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/DeploymentProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const telvane::DeploymentProfile compiled = telvane::DeploymentProfile::Compiled();
  const std::string text(reinterpret_cast<const char*>(data), size);
  telvane::DeploymentProfile profile = compiled;
  std::string error;
  if (!profile.ApplyJson(text, error)) {
    if (error.empty() || profile.config_host != compiled.config_host ||
        profile.report_token != compiled.report_token || profile.ca_bundle != compiled.ca_bundle) {
      std::abort();
    }
  }
  return 0;
}
