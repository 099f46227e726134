// ServiceEnvironments: where one of the package server's signed web-service stand-ins answers and
// with which tokens - the production and the test environment, each the path of the deployment
// profile's URL and the access token that checks request signatures. Taken from the profile the
// installer would use now, or from a profile document; tokens can be replaced at run time.
// Thread-safe. Token values are never written to any output.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace telvane {

class DeploymentProfile;

class ServiceEnvironments {
 public:
  // Which profile members the service takes its URLs and tokens from.
  struct ProfileFields {
    std::string DeploymentProfile::*url;
    std::string DeploymentProfile::*token;
    std::string DeploymentProfile::*url_test;
    std::string DeploymentProfile::*token_test;
  };
  struct Environment {
    std::string name;  // "production" or "test"
    std::string path;  // empty: not served
    std::string token;
  };

  // tokenKey: the profile key of the production token ("dictionary_token"); the test token's is
  // tokenKey + "_test". Paths and tokens from the compiled profile with the file named by
  // TELVANE_PROFILE applied over it (read here, not through the process-wide profile, so hosting
  // the server in a test process does not fix that process's profile before the test sets it).
  ServiceEnvironments(ProfileFields fields, std::string tokenKey);

  // Takes paths and tokens from a deployment profile document (the compiled profile with its
  // values applied over it). False with `error` set, changing nothing, when it is refused.
  bool LoadProfile(const std::string& text, std::string& error);
  // Replaces tokens from a JSON object with the token key and/or the test token key; any other
  // member, or a value that is not a text, refuses the whole document.
  bool SetTokens(const std::string& text, std::string& error);
  // Copies; the production environment comes first.
  std::vector<Environment> Environments() const;
  // The environment answering at `path` (production first when both share it).
  std::optional<Environment> Find(const std::string& path) const;

  // The path of an absolute URL ("https://host:port/a/b?q" -> "/a/b"); empty when it has none.
  static std::string UrlPath(const std::string& url);
  // A literal path as a pattern for the server's regular-expression routes.
  static std::string RoutePattern(const std::string& path);

 private:
  void Apply(const DeploymentProfile& profile);

  const ProfileFields fields_;
  const std::string tokenKey_;
  mutable std::mutex mutex_;
  Environment production_;
  Environment test_;
};

}  // namespace telvane
