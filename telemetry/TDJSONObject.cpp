/*
 * Each setter builds a fresh Member and assigns it over the key, so nothing of an earlier value of
 * another kind remains. ToJson walks the sorted map and calls itself for nested objects, all
 * appending to one string.
 */
#include "telemetry/TDJSONObject.h"

#include <cinttypes>
#include <cstdio>

#include "platform/JsonText.h"
#include "platform/LocalTime.h"
#include "platform/ScrambledLiteral.h"
#include "telemetry/StrictUtf8.h"

namespace thinkingdata::utils {

// A refused value leaves any earlier member under the key in place. The length is tested first, so
// an oversized text is not scanned.
bool TDJSONObject::SetString(const std::string& key, const std::string& value) {
  if (value.size() > kMaxTextBytes || !telvane::IsStrictUtf8(value)) {
    std::string line = TV_TEXT("analytics property value rejected, key: ").str();
    line += key;
    line += TV_TEXT(", value: ").view();
    line += value;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    return false;
  }
  Member member;
  member.kind = Kind::Text;
  member.text = value;
  members_[key] = std::move(member);
  return true;
}

void TDJSONObject::SetNumber(const std::string& key, std::int64_t value) {
  Member member;
  member.kind = Kind::Number;
  member.number = value;
  members_[key] = std::move(member);
}

void TDJSONObject::SetBool(const std::string& key, bool value) {
  Member member;
  member.kind = Kind::Boolean;
  member.boolean = value;
  members_[key] = std::move(member);
}

void TDJSONObject::SetDateTime(const std::string& key, std::time_t seconds, int milliseconds) {
  std::tm local{};
  telvane::ToLocalTime(seconds, local);  // on failure the zero time stands
  char text[64];
  // tm counts years from 1900 and months from 0. A time left at zero therefore prints as
  // "1900-01-00 00:00:00", and 7 milliseconds as ".007".
  std::snprintf(text, sizeof text, TV_TEXT("%04d-%02d-%02d %02d:%02d:%02d.%03d").c_str(),
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, milliseconds);
  Member member;
  member.kind = Kind::Text;
  member.text = text;
  members_[key] = std::move(member);
}

// Stores a copy, so later changes to `value` do not show here.
void TDJSONObject::SetObject(const std::string& key, const TDJSONObject& value) {
  Member member;
  member.kind = Kind::Object;
  member.objects.push_back(value);
  members_[key] = std::move(member);
}

void TDJSONObject::SetObjectList(const std::string& key, const std::vector<TDJSONObject>& value) {
  Member member;
  member.kind = Kind::ObjectList;
  member.objects = value;
  members_[key] = std::move(member);
}

void TDJSONObject::Merge(const TDJSONObject& other) {
  // Nested objects are replaced whole, not merged member by member.
  for (const auto& [key, member] : other.members_) members_[key] = member;
}

// Appends without clearing `out`, which lets the nested calls share the string.
void TDJSONObject::ToJson(std::string& out) const {
  out += '{';
  bool first = true;
  for (const auto& [key, member] : members_) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
    switch (member.kind) {
      case Kind::Text:
        telvane::AppendJsonString(out, member.text);
        break;
      case Kind::Number: {
        // The longest value, the lowest 64-bit number, takes 20 characters and the terminator.
        char digits[24];
        std::snprintf(digits, sizeof digits, "%" PRId64, member.number);
        out += digits;
        break;
      }
      case Kind::Boolean:
        out += member.boolean ? "true" : "false";
        break;
      case Kind::Object:
        // Relies on SetObject having stored exactly one element; front() on an empty vector is
        // undefined.
        member.objects.front().ToJson(out);
        break;
      // An empty list is written as "[]".
      case Kind::ObjectList: {
        out += '[';
        for (std::size_t i = 0; i < member.objects.size(); ++i) {
          if (i != 0) out += ',';
          member.objects[i].ToJson(out);
        }
        out += ']';
        break;
      }
    }
  }
  out += '}';
}

std::string TDJSONObject::ToJson() const {
  std::string out;
  ToJson(out);
  return out;
}

}  // namespace thinkingdata::utils
