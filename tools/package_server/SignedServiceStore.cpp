#include "SignedServiceStore.h"

#include <json/value.h>

#include <cstdlib>
#include <utility>

#include "DictionaryStore.h"
#include "platform/BoundedJson.h"
#include "platform/DeploymentProfile.h"

namespace telvane {

SignedServiceStore::Service SignedServiceStore::AppInfo() {
  return {"appinfo",
          "appinfo_token",
          R"({"status":200,"data":{"displayName":"Telvane","iconName":"telvane"}})",
          {&DeploymentProfile::appinfo_url, &DeploymentProfile::appinfo_token,
           &DeploymentProfile::appinfo_url_test, &DeploymentProfile::appinfo_token_test}};
}

SignedServiceStore::Service SignedServiceStore::InstallReport() {
  return {"report",
          "report_token",
          R"({"status":200})",
          {&DeploymentProfile::report_url, &DeploymentProfile::report_token,
           &DeploymentProfile::report_url_test, &DeploymentProfile::report_token_test}};
}

SignedServiceStore::SignedServiceStore(Service service)
    : service_(std::move(service)), answer_(service_.default_answer) {
  production_.name = "production";
  test_.name = "test";
  // Read here rather than through the process-wide profile, so hosting the server in a test
  // process does not fix that process's profile before the test sets it.
  const char* file = std::getenv("TELVANE_PROFILE");
  Apply(file != nullptr && *file != '\0' ? DeploymentProfile::CompiledWithFile(file)
                                         : DeploymentProfile::Compiled());
}

void SignedServiceStore::Apply(const DeploymentProfile& profile) {
  const ProfileFields& fields = service_.fields;
  std::lock_guard<std::mutex> lock(mutex_);
  production_.path = DictionaryStore::UrlPath(profile.*fields.url);
  production_.token = profile.*fields.token;
  test_.path = DictionaryStore::UrlPath(profile.*fields.url_test);
  test_.token = profile.*fields.token_test;
}

bool SignedServiceStore::LoadProfile(const std::string& text, std::string& error) {
  DeploymentProfile profile = DeploymentProfile::Compiled();
  if (!profile.ApplyJson(text, error)) return false;
  Apply(profile);
  return true;
}

bool SignedServiceStore::SetTokens(const std::string& text, std::string& error) {
  const std::string token_key = service_.token_key;
  const std::string test_token_key = token_key + "_test";
  Json::Value root;
  if (!ParseBoundedJson(text, root, JsonMode::kStrict) || !root.isObject()) {
    error = "the tokens are not a JSON object";
    return false;
  }
  for (const std::string& key : root.getMemberNames()) {
    if (key != token_key && key != test_token_key) {
      error = "unknown member " + key;
      return false;
    }
    if (!root[key].isString()) {
      error = "the value of " + key + " is not a text";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (root.isMember(token_key)) production_.token = root[token_key].asString();
  if (root.isMember(test_token_key)) test_.token = root[test_token_key].asString();
  return true;
}

void SignedServiceStore::SetAnswer(std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<SignedServiceStore::Environment> SignedServiceStore::Environments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {production_, test_};
}

std::optional<SignedServiceStore::Environment> SignedServiceStore::Find(
    const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Environment* environment : {&production_, &test_}) {
    if (!environment->path.empty() && environment->path == path) return *environment;
  }
  return std::nullopt;
}

std::string SignedServiceStore::Answer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answer_;
}

void SignedServiceStore::Add(Record record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<SignedServiceStore::Record> SignedServiceStore::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void SignedServiceStore::ClearRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

}  // namespace telvane
