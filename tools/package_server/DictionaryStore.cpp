#include "DictionaryStore.h"

#include <json/value.h>

#include <cstdlib>
#include <utility>

#include "platform/BoundedJson.h"
#include "platform/DeploymentProfile.h"

namespace telvane {

namespace {

constexpr const char* kTokenKey = "dictionary_token";
constexpr const char* kTestTokenKey = "dictionary_token_test";

}  // namespace

DictionaryStore::DictionaryStore() {
  production_.name = "production";
  test_.name = "test";
  // Read here rather than through the process-wide profile, so hosting the server in a test
  // process does not fix that process's profile before the test sets it.
  const char* file = std::getenv("TELVANE_PROFILE");
  Apply(file != nullptr && *file != '\0' ? DeploymentProfile::CompiledWithFile(file)
                                         : DeploymentProfile::Compiled());
}

std::string DictionaryStore::UrlPath(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::string();
  const std::size_t start = url.find('/', scheme + 3);
  if (start == std::string::npos) return std::string();
  const std::size_t end = url.find_first_of("?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void DictionaryStore::Apply(const DeploymentProfile& profile) {
  std::lock_guard<std::mutex> lock(mutex_);
  production_.path = UrlPath(profile.dictionary_url);
  production_.token = profile.dictionary_token;
  test_.path = UrlPath(profile.dictionary_url_test);
  test_.token = profile.dictionary_token_test;
}

bool DictionaryStore::LoadProfile(const std::string& text, std::string& error) {
  DeploymentProfile profile = DeploymentProfile::Compiled();
  if (!profile.ApplyJson(text, error)) return false;
  Apply(profile);
  return true;
}

bool DictionaryStore::SetTokens(const std::string& text, std::string& error) {
  Json::Value root;
  if (!ParseBoundedJson(text, root, JsonMode::kStrict) || !root.isObject()) {
    error = "the tokens are not a JSON object";
    return false;
  }
  for (const std::string& key : root.getMemberNames()) {
    if (key != kTokenKey && key != kTestTokenKey) {
      error = "unknown member " + key;
      return false;
    }
    if (!root[key].isString()) {
      error = "the value of " + key + " is not a text";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (root.isMember(kTokenKey)) production_.token = root[kTokenKey].asString();
  if (root.isMember(kTestTokenKey)) test_.token = root[kTestTokenKey].asString();
  return true;
}

void DictionaryStore::SetAnswer(std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<DictionaryStore::Environment> DictionaryStore::Environments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {production_, test_};
}

std::optional<DictionaryStore::Environment> DictionaryStore::Find(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Environment* environment : {&production_, &test_}) {
    if (!environment->path.empty() && environment->path == path) return *environment;
  }
  return std::nullopt;
}

std::optional<std::string> DictionaryStore::Answer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answer_;
}

void DictionaryStore::Add(Record record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<DictionaryStore::Record> DictionaryStore::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void DictionaryStore::ClearRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

}  // namespace telvane
