#include "ui/AppInfoAnswer.h"

#include <json/value.h>

#include <string_view>

#include "platform/BoundedJson.h"
#include "platform/ScrambledLiteral.h"
#include "platform/WideText.h"
#include "ui/ServerIconName.h"

namespace telvane {

namespace {

constexpr int kStatusOk = 200;

const Json::Value* Member(const Json::Value& object, const std::string& name) {
  return object.find(name.data(), name.data() + name.size());
}

std::string TextMember(const Json::Value& object, const std::string& name) {
  const Json::Value* member = Member(object, name);
  if (member == nullptr || !member->isString()) return std::string();
  // Kept as UTF-8 up to its first zero, invalid sequences as U+FFFD: the system calls that take
  // the names get them as UTF-16, so no character is lost to a code page.
  const std::string text = member->asString();
  return WideToUtf8(Utf8ToWide(std::string_view(text.c_str())));
}

bool StatusIsOk(const Json::Value& root) {
  const Json::Value* status = Member(root, TV_TEXT("status").str());
  if (status == nullptr || !status->isNumeric()) return false;
  // Read as an integer: the fraction is dropped.
  const double value = status->asDouble();
  return value >= kStatusOk && value < kStatusOk + 1;
}

}  // namespace

std::string DisplayNameMember() {
  return TV_TEXT("displayName").str();
}

std::string IconNameMember() {
  return TV_TEXT("iconName").str();
}

bool ReadAppInfoAnswer(const std::string& answer, std::string& displayName, std::string& iconName) {
  Json::Value root;
  if (!ParseBoundedJson(answer, root, JsonMode::kLenient) || !root.isObject()) return false;
  if (!StatusIsOk(root)) return false;
  const Json::Value* data = Member(root, TV_TEXT("data").str());
  static const Json::Value kEmpty(Json::objectValue);
  const Json::Value& object = data != nullptr && data->isObject() ? *data : kEmpty;
  displayName = TextMember(object, DisplayNameMember());
  iconName = TextMember(object, IconNameMember());
  if (!IsUsableIconName(iconName)) iconName.clear();
  return true;
}

}  // namespace telvane
