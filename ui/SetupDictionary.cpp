/*
 * Fetches the setup dictionary and looks in it for one entry that names the application.
 * FetchSetupDictionary picks the endpoint, posts the request and hands the response text to
 * ParseSetupDictionary, which can also be called alone on a ready text. The parser checks the
 * outer form first and then walks the entries. The result travels only through autoAgree, so the
 * caller must initialise it.
 */
#include "ui/SetupDictionary.h"

#include <json/value.h>

#include "net/CDHttp.h"
#include "platform/BoundedJson.h"
#include "platform/DeploymentProfile.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

constexpr int kAnswerOk = 200;

// Looks the name up without adding it, and gives null when it is absent. JsonCpp's find expects an
// object, so callers test isObject first.
const Json::Value* Member(const Json::Value& object, const std::string& name) {
  return object.find(name.data(), name.data() + name.size());
}

// The member as a text: missing or null reads as empty; false for any other type.
bool ReadText(const Json::Value& entry, const std::string& name, std::string& text) {
  const Json::Value* member = Member(entry, name);
  if (member == nullptr || member->isNull()) {
    text.clear();
    return true;
  }
  if (!member->isString()) return false;
  text = member->asString();
  return true;
}

bool CodeIsOk(const Json::Value& root) {
  const Json::Value* code = Member(root, TV_TEXT("code").str());
  if (code == nullptr || !code->isNumeric()) return false;
  // Read as an integer: the fraction is dropped.
  const double value = code->asDouble();
  // 200.7 passes as 200, while 199.9 and 201 fail. Comparing as a double also avoids converting a
  // huge number to int.
  return value >= kAnswerOk && value < kAnswerOk + 1;
}

}  // namespace

bool FetchSetupDictionary(bool testMode, const std::string& appName, bool& autoAgree) {
  const DeploymentProfile& profile = DeploymentProfile::Get();
  // The same flag picks the URL and the token, so one environment's token is not sent to the
  // other.
  const std::string& url = testMode ? profile.dictionary_url_test : profile.dictionary_url;
  const std::string& token = testMode ? profile.dictionary_token_test : profile.dictionary_token;

  CDHttp http;
  http.set_url(url.c_str());
  http.add_header(TV_TEXT("Content-Type:application/json").str());
  http.add_sign_header(TV_TEXT("2023.03.23.01").str(), TV_TEXT("vorta").str(), token);
  if (!http.http_post(TV_TEXT("{}").str())) return false;
  return ParseSetupDictionary(http.get_response(), appName, autoAgree);
}

bool ParseSetupDictionary(const std::string& answer, const std::string& appName, bool& autoAgree) {
  Json::Value root;
  if (!ParseBoundedJson(answer, root, JsonMode::kLenient) || !root.isObject()) return false;
  if (!CodeIsOk(root)) return false;
  const Json::Value* data = Member(root, TV_TEXT("data").str());
  if (data == nullptr || !data->isArray() || data->empty()) return false;

  const std::string wantedType = TV_TEXT("setupconfig").str();
  const std::string wantedName = TV_TEXT("autoAgreeProtocol").str();
  const std::string typeKey = TV_TEXT("dictType").str();
  const std::string nameKey = TV_TEXT("dictName").str();
  const std::string valueKey = TV_TEXT("dictValue").str();
  for (const Json::Value& entry : *data) {
    if (!entry.isObject()) continue;
    std::string type;
    std::string name;
    std::string value;
    // One badly typed field drops the whole entry, even if its type and name match, so a later
    // well-formed entry can still be the one that counts.
    if (!ReadText(entry, typeKey, type) || !ReadText(entry, nameKey, name) ||
        !ReadText(entry, valueKey, value)) {
      continue;
    }
    if (type != wantedType || name != wantedName) continue;
    // The closing quote keeps a name from matching the start of a longer one.
    if (value.find('"' + appName + '"') != std::string::npos) autoAgree = true;
    // The first matching entry decides, whether or not it lists the application; a later duplicate
    // is not read.
    break;
  }
  return false;
}

}  // namespace telvane
