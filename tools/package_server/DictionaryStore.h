// DictionaryStore: the state of the package server's setup dictionary service - where it answers
// (the path of the deployment profile's production and test dictionary URLs), the access token
// each of the two checks request signatures with, the answer document it serves (verbatim), and
// a record of every request it answered. Thread-safe; shared by the HTTP and HTTPS servers.
// Token values are never written to any output.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/package_server/ServiceEnvironments.h"

namespace telvane {

class DictionaryStore {
 public:
  using Environment = ServiceEnvironments::Environment;

  struct Record {
    std::string environment;
    std::string path;
    int status = 0;
    std::string content_type;
    std::string body;
    std::string version;   // of the signature header, when it could be read
    std::string app_name;  // likewise
  };

  // Paths and tokens from the deployment profile the installer would use now: the compiled one,
  // with the file named by TELVANE_PROFILE applied over it.
  DictionaryStore();

  // Takes paths and tokens from a deployment profile document (the compiled profile with its
  // values applied over it). False with `error` set, changing nothing, when it is refused.
  bool LoadProfile(const std::string& text, std::string& error);
  // Replaces tokens from a JSON object with "dictionary_token" and/or "dictionary_token_test";
  // any other member, or a value that is not a text, refuses the whole document.
  bool SetTokens(const std::string& text, std::string& error);
  void SetAnswer(std::string answer);

  // Copies; the production environment comes first.
  std::vector<Environment> Environments() const;
  // The environment answering at `path` (production first when both share it).
  std::optional<Environment> Find(const std::string& path) const;
  std::optional<std::string> Answer() const;

  void Add(Record record);
  std::vector<Record> Records() const;
  void ClearRecords();

  // The path of an absolute URL ("https://host:port/a/b?q" -> "/a/b"); empty when it has none.
  static std::string UrlPath(const std::string& url);

 private:
  ServiceEnvironments environments_;
  mutable std::mutex mutex_;
  std::optional<std::string> answer_;
  std::vector<Record> records_;
};

}  // namespace telvane
