#include "platform/DeploymentProfile.h"

#include <json/value.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/BoundedJson.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// Every key of the profile, with the member it fills.
#define TELVANE_PROFILE_KEYS(X)                                                                  \
  X(skin_url_template)                                                                           \
  X(skin_url_template_test) X(dictionary_url) X(dictionary_token) X(dictionary_url_test)         \
      X(dictionary_token_test) X(appinfo_url) X(appinfo_token) X(appinfo_url_test)               \
          X(appinfo_token_test) X(report_url) X(report_token) X(report_url_test)                 \
              X(report_token_test) X(icon_url_format) X(image_url_format) X(manifest_base_url)   \
                  X(manifest_path) X(config_host) X(analytics_server_url) X(analytics_app_id)    \
                      X(analytics_app_id_test) X(web_address_1) X(web_address_2) X(ca_bundle)   \
                          X(package_key_1) X(package_key_2)

// The profile of this process. Only builds made for tests, benchmarks and the demo
// (TELVANE_RUNTIME_PROFILE) let the environment name a file over the compiled values: the installer
// runs elevated with the user's environment, which any program of that user can set.
DeploymentProfile Load() {
#ifdef TELVANE_RUNTIME_PROFILE
  const char* path = std::getenv(TV_TEXT("TELVANE_PROFILE").c_str());
  if (path != nullptr && *path != '\0') return DeploymentProfile::CompiledWithFile(path);
#endif
  return DeploymentProfile::Compiled();
}

}  // namespace

DeploymentProfile DeploymentProfile::CompiledWithFile(const std::string& pathText) {
  DeploymentProfile profile = DeploymentProfile::Compiled();
  const char* path = pathText.c_str();
  std::ifstream in(pathText, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s", TV_TEXT("deployment profile refused: cannot read ").c_str());
    std::fprintf(stderr, "%s\n", path);
    return profile;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!profile.ApplyJson(text.str(), error)) {
    std::fprintf(stderr, "%s%s: %s\n", TV_TEXT("deployment profile refused: ").c_str(), path,
                 error.c_str());
  }
  return profile;
}

DeploymentProfile DeploymentProfile::Compiled() {
  DeploymentProfile profile;
#define TELVANE_PROFILE_VALUE(key, value) profile.key = TV_TEXT(value).str();
#include "CompiledProfile.inc"
#undef TELVANE_PROFILE_VALUE
  return profile;
}

const DeploymentProfile& DeploymentProfile::Get() {
  // Never destroyed: threads that still run when the process ends may read it.
  static const DeploymentProfile* const instance = new DeploymentProfile(Load());
  return *instance;
}

bool DeploymentProfile::ApplyJson(const std::string& text, std::string& error) {
  Json::Value root;
  if (!ParseBoundedJson(text, root, JsonMode::kStrict)) {
    error = TV_TEXT("not valid JSON").str();
    return false;
  }
  if (!root.isObject()) {
    error = TV_TEXT("not a JSON object").str();
    return false;
  }
  // Check every known key first, so a refused document changes nothing.
#define TELVANE_CHECK_KEY(key)                                                       \
  if (root.isMember(TV_TEXT(#key).str()) && !root[TV_TEXT(#key).str()].isString()) { \
    error = TV_TEXT("value of " #key " is not a string").str();                      \
    return false;                                                                    \
  }
  TELVANE_PROFILE_KEYS(TELVANE_CHECK_KEY)
#undef TELVANE_CHECK_KEY
#define TELVANE_APPLY_KEY(key) \
  if (root.isMember(TV_TEXT(#key).str())) key = root[TV_TEXT(#key).str()].asString();
  TELVANE_PROFILE_KEYS(TELVANE_APPLY_KEY)
#undef TELVANE_APPLY_KEY
  return true;
}

}  // namespace telvane
