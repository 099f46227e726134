#include "FaultPlan.h"

#include <json/json.h>

#include <memory>

namespace telvane {

namespace {

bool ReadInt(const Json::Value& object, const char* key, std::int64_t& out, std::string& error) {
  if (!object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (!value.isIntegral()) {
    error = std::string("\"") + key + "\" must be an integer";
    return false;
  }
  out = value.asInt64();
  return true;
}

}  // namespace

bool FaultPlan::Load(const std::string& json, std::string& error) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parse_error;
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &parse_error)) {
    error = "faults are not valid JSON: " + parse_error;
    return false;
  }
  if (!root.isObject()) {
    error = "faults must be a JSON object keyed by path";
    return false;
  }
  std::map<std::string, Fault> faults;
  for (const std::string& path : root.getMemberNames()) {
    const Json::Value& entry = root[path];
    if (!entry.isObject()) {
      error = "fault for " + path + " must be an object";
      return false;
    }
    Fault fault;
    std::int64_t status = 0;
    std::int64_t times = -1;
    if (!ReadInt(entry, "status", status, error) ||
        !ReadInt(entry, "delay_ms", fault.delay_ms, error) ||
        !ReadInt(entry, "stall_after", fault.stall_after, error) ||
        !ReadInt(entry, "stall_ms", fault.stall_ms, error) ||
        !ReadInt(entry, "close_after", fault.close_after, error) ||
        !ReadInt(entry, "content_length", fault.content_length, error) ||
        !ReadInt(entry, "pace_ms", fault.pace_ms, error) || !ReadInt(entry, "times", times, error)) {
      error = path + ": " + error;
      return false;
    }
    fault.status = static_cast<int>(status);
    fault.times = static_cast<int>(times);
    if (entry.isMember("body")) fault.body = entry["body"].asString();
    if (entry.isMember("only_range")) fault.only_range = entry["only_range"].asString();
    if (entry.isMember("redirect_to")) fault.redirect_to = entry["redirect_to"].asString();
    if (entry.isMember("ignore_range")) fault.ignore_range = entry["ignore_range"].asBool();
    faults[path] = fault;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = std::move(faults);
  return true;
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultPlan::Take(const std::string& path, const std::string& range) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults_.find(path);
  if (it == faults_.end() || it->second.times == 0) return std::nullopt;
  const std::string& only = it->second.only_range;
  if (!only.empty() && only != (range.empty() ? std::string("none") : range)) return std::nullopt;
  if (it->second.times > 0) --it->second.times;
  return it->second;
}

}  // namespace telvane
