// SignedServiceStore: the state of one of the package server's signed web-service stand-ins (the
// application-information and the install-report service) - where it answers (the path of the
// deployment profile's production and test URLs), the access token each environment checks
// request signatures with, the answer it serves (verbatim; a fixed default until one is set), and
// a record of every request it received. Thread-safe; shared by the HTTP and HTTPS servers.
// Token values are never written to any output.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/package_server/ServiceEnvironments.h"

namespace telvane {

class SignedServiceStore {
 public:
  using ProfileFields = ServiceEnvironments::ProfileFields;

  struct Service {
    std::string name;            // "appinfo": control paths are /__control/<name>/...
    std::string token_key;       // profile key of the production token, e.g. "appinfo_token"
    std::string default_answer;  // served until an answer is set
    ProfileFields fields;
  };

  using Environment = ServiceEnvironments::Environment;

  struct Record {
    std::string environment;
    std::string path;
    int status = 0;
    bool accepted = false;
    std::string body;
    std::string version;   // of the signature header, when it could be read
    std::string app_name;  // likewise
    // Header name -> value; repeated headers joined with ", "; the sign itself is hidden.
    std::map<std::string, std::string> headers;
  };

  // The application-information and the install-report services.
  static Service AppInfo();
  static Service InstallReport();

  // Paths and tokens from the deployment profile the installer would use now: the compiled one,
  // with the file named by TELVANE_PROFILE applied over it.
  explicit SignedServiceStore(Service service);

  const std::string& name() const { return service_.name; }

  // Takes paths and tokens from a deployment profile document (the compiled profile with its
  // values applied over it). False with `error` set, changing nothing, when it is refused.
  bool LoadProfile(const std::string& text, std::string& error);
  // Replaces tokens from a JSON object with "<name>_token" and/or "<name>_token_test"; any other
  // member, or a value that is not a text, refuses the whole document.
  bool SetTokens(const std::string& text, std::string& error);
  void SetAnswer(std::string answer);

  // Copies; the production environment comes first.
  std::vector<Environment> Environments() const;
  // The environment answering at `path` (production first when both share it).
  std::optional<Environment> Find(const std::string& path) const;
  std::string Answer() const;

  void Add(Record record);
  std::vector<Record> Records() const;
  void ClearRecords();

 private:
  const Service service_;
  ServiceEnvironments environments_;
  mutable std::mutex mutex_;
  std::string answer_;
  std::vector<Record> records_;
};

}  // namespace telvane
