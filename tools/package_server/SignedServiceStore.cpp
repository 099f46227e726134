/*
 * Keeps the answer and the request log of one signed service, and leaves all path and token
 * questions to ServiceEnvironments. AppInfo and InstallReport supply the description a store is
 * built from, which also gives the answer served at first. mutex_ guards answer_ and records_
 * alone; the calls into environments_ are made without holding it.
 */
#include "tools/package_server/SignedServiceStore.h"

#include <utility>

#include "platform/DeploymentProfile.h"

namespace telvane {

// The four member pointers are matched by position: production URL, production token, test URL,
// test token.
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

// environments_ and answer_ are built from service_, which works because the class declares
// service_ before them.
SignedServiceStore::SignedServiceStore(Service service)
    : service_(std::move(service)),
      environments_(service_.fields, service_.token_key),
      answer_(service_.default_answer) {}

bool SignedServiceStore::LoadProfile(const std::string& text, std::string& error) {
  return environments_.LoadProfile(text, error);
}

bool SignedServiceStore::SetTokens(const std::string& text, std::string& error) {
  return environments_.SetTokens(text, error);
}

void SignedServiceStore::SetAnswer(std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<SignedServiceStore::Environment> SignedServiceStore::Environments() const {
  return environments_.Environments();
}

std::optional<SignedServiceStore::Environment> SignedServiceStore::Find(
    const std::string& path) const {
  return environments_.Find(path);
}

std::string SignedServiceStore::Answer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answer_;
}

void SignedServiceStore::Add(Record record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(std::move(record));
}

// The copy is made under the lock, so a caller can walk it while new requests are being added.
std::vector<SignedServiceStore::Record> SignedServiceStore::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void SignedServiceStore::ClearRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

}  // namespace telvane
