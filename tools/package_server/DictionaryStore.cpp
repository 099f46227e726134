/*
 * Keeps the dictionary service's state in two parts. Paths and tokens live in environments_, to
 * which the calls about them are passed on, while mutex_ guards answer_ and records_. Readers get
 * copies, so no caller holds a reference into guarded data.
 */
#include "tools/package_server/DictionaryStore.h"

#include <utility>

#include "platform/DeploymentProfile.h"

namespace telvane {

// The member pointers tell the shared ServiceEnvironments code which profile fields to use: URL
// and token for production, then the same pair for test.
DictionaryStore::DictionaryStore()
    : environments_(
          {&DeploymentProfile::dictionary_url, &DeploymentProfile::dictionary_token,
           &DeploymentProfile::dictionary_url_test, &DeploymentProfile::dictionary_token_test},
          "dictionary_token") {}

std::string DictionaryStore::UrlPath(const std::string& url) {
  return ServiceEnvironments::UrlPath(url);
}

bool DictionaryStore::LoadProfile(const std::string& text, std::string& error) {
  return environments_.LoadProfile(text, error);
}

bool DictionaryStore::SetTokens(const std::string& text, std::string& error) {
  return environments_.SetTokens(text, error);
}

void DictionaryStore::SetAnswer(std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<DictionaryStore::Environment> DictionaryStore::Environments() const {
  return environments_.Environments();
}

std::optional<DictionaryStore::Environment> DictionaryStore::Find(const std::string& path) const {
  return environments_.Find(path);
}

std::optional<std::string> DictionaryStore::Answer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied while the lock is held. It is nullopt until the first SetAnswer, and no method here
  // sets it back.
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
