/*
 * Holds the path and token of a service's production and test environments and looks them up by
 * request path. Both come from a deployment profile through Apply, while SetTokens replaces tokens
 * alone. Parsing and checking are done before the mutex is taken, so readers see either the old
 * values or the new ones.
 */
#include "tools/package_server/ServiceEnvironments.h"

#include <json/value.h>

#include <cstdlib>
#include <utility>

#include "platform/BoundedJson.h"
#include "platform/DeploymentProfile.h"

namespace telvane {

ServiceEnvironments::ServiceEnvironments(ProfileFields fields, std::string tokenKey)
    : fields_(fields), tokenKey_(std::move(tokenKey)) {
  production_.name = "production";
  test_.name = "test";
  const char* file = std::getenv("TELVANE_PROFILE");
  // An empty variable counts as unset.
  Apply(file != nullptr && *file != '\0' ? DeploymentProfile::CompiledWithFile(file)
                                         : DeploymentProfile::Compiled());
}

std::string ServiceEnvironments::UrlPath(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::string();
  const std::size_t start = url.find('/', scheme + 3);
  if (start == std::string::npos) return std::string();
  const std::size_t end = url.find_first_of("?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string ServiceEnvironments::RoutePattern(const std::string& path) {
  std::string pattern;
  for (const char c : path) {
    // Unescaped, the dot in "/v1.0/get" would match any character; the result is "/v1\.0/get".
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

void ServiceEnvironments::Apply(const DeploymentProfile& profile) {
  // Held across all four assignments, so Find cannot pair a new path with an old token.
  std::lock_guard<std::mutex> lock(mutex_);
  production_.path = UrlPath(profile.*fields_.url);
  production_.token = profile.*fields_.token;
  test_.path = UrlPath(profile.*fields_.url_test);
  test_.token = profile.*fields_.token_test;
}

bool ServiceEnvironments::LoadProfile(const std::string& text, std::string& error) {
  // Starts from the compiled profile each time, so values from an earlier document or from
  // TELVANE_PROFILE do not carry over.
  DeploymentProfile profile = DeploymentProfile::Compiled();
  if (!profile.ApplyJson(text, error)) return false;
  Apply(profile);
  return true;
}

bool ServiceEnvironments::SetTokens(const std::string& text, std::string& error) {
  const std::string testTokenKey = tokenKey_ + "_test";
  Json::Value root;
  if (!ParseBoundedJson(text, root, JsonMode::kStrict) || !root.isObject()) {
    error = "the tokens are not a JSON object";
    return false;
  }
  // Checks every member before the first token is written, so a refused document changes nothing.
  for (const std::string& key : root.getMemberNames()) {
    if (key != tokenKey_ && key != testTokenKey) {
      error = "unknown member " + key;
      return false;
    }
    if (!root[key].isString()) {
      error = "the value of " + key + " is not a text";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A missing member keeps its current token; an empty object is accepted and changes nothing.
  if (root.isMember(tokenKey_)) production_.token = root[tokenKey_].asString();
  if (root.isMember(testTokenKey)) test_.token = root[testTokenKey].asString();
  return true;
}

std::vector<ServiceEnvironments::Environment> ServiceEnvironments::Environments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {production_, test_};
}

std::optional<ServiceEnvironments::Environment> ServiceEnvironments::Find(
    const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Environment* environment : {&production_, &test_}) {
    // An empty path means the environment is not served, so it must not match an empty request
    // path.
    if (!environment->path.empty() && environment->path == path) return *environment;
  }
  return std::nullopt;
}

}  // namespace telvane
