/*
 * Turns a JSON document into a map from request path to Fault and hands the faults out one request
 * at a time. Load builds the new map without the lock and swaps it in only when the whole document
 * is accepted. Load, Clear and Take share one mutex, so the faults, their remaining counts and the
 * generation change together.
 */
#include "tools/package_server/FaultPlan.h"

#include <json/value.h>

#include "platform/BoundedJson.h"

namespace telvane {

namespace {

// The three Read helpers share one contract: an absent key succeeds and leaves `out` at its
// default, while a value of the wrong type, null included, fails with `error` set.
bool ReadText(const Json::Value& object, const char* key, std::string& out, std::string& error) {
  if (!object.isMember(key)) return true;
  if (!object[key].isString()) {
    error = std::string("\"") + key + "\" must be a string";
    return false;
  }
  out = object[key].asString();
  return true;
}

bool ReadInt(const Json::Value& object, const char* key, std::int64_t& out, std::string& error) {
  if (!object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (!value.isInt64()) {
    error = std::string("\"") + key + "\" must be a 64-bit integer";
    return false;
  }
  out = value.asInt64();
  return true;
}

bool ReadBool(const Json::Value& object, const char* key, bool& out, std::string& error) {
  if (!object.isMember(key)) return true;
  if (!object[key].isBool()) {
    error = std::string("\"") + key + "\" must be true or false";
    return false;
  }
  out = object[key].asBool();
  return true;
}

}  // namespace

bool FaultPlan::Load(const std::string& json, std::string& error) {
  Json::Value root;
  if (!ParseBoundedJson(json, root, JsonMode::kLenient)) {
    error = "faults are not valid JSON (or too long or too deeply nested)";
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
    // ReadInt fills 64-bit values but Fault keeps these two as int, hence the locals. Their start
    // values repeat Fault's defaults, so an absent key changes nothing.
    std::int64_t status = 0;
    std::int64_t times = -1;
    // The chain stops at the first failure, so `error` names that key and gets the path put in
    // front, as in: /a: "status" must be a 64-bit integer.
    if (!ReadInt(entry, "status", status, error) ||
        !ReadInt(entry, "delay_ms", fault.delay_ms, error) ||
        !ReadInt(entry, "stall_after", fault.stall_after, error) ||
        !ReadInt(entry, "stall_ms", fault.stall_ms, error) ||
        !ReadInt(entry, "close_after", fault.close_after, error) ||
        !ReadInt(entry, "content_length", fault.content_length, error) ||
        !ReadInt(entry, "pace_ms", fault.pace_ms, error) ||
        !ReadInt(entry, "times", times, error) || !ReadText(entry, "body", fault.body, error) ||
        !ReadText(entry, "only_range", fault.only_range, error) ||
        !ReadText(entry, "redirect_to", fault.redirect_to, error)) {
      error = path + ": " + error;
      return false;
    }
    if (!ReadBool(entry, "ignore_range", fault.ignore_range, error) ||
        !ReadBool(entry, "endless", fault.endless, error)) {
      error = path + ": " + error;
      return false;
    }
    fault.status = static_cast<int>(status);
    fault.times = static_cast<int>(times);
    faults[path] = fault;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Map and generation change under one lock, so Take cannot stamp a fault with another plan's
  // number.
  faults_ = std::move(faults);
  ++generation_;
  return true;
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  // Raised even if the plan was already empty, so faults taken earlier count as outdated.
  ++generation_;
}

std::uint64_t FaultPlan::generation() {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

std::optional<Fault> FaultPlan::Take(const std::string& path, const std::string& range) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults_.find(path);
  // A used-up fault stays in the map with times 0 and is treated like a missing one.
  if (it == faults_.end() || it->second.times == 0) return std::nullopt;
  const std::string& only = it->second.only_range;
  // A request without a Range header is compared as "none". A mismatch returns before the
  // countdown, so it does not use up the fault.
  if (!only.empty() && only != (range.empty() ? std::string("none") : range)) return std::nullopt;
  // With times 2, two matching requests get the fault (2 to 1, 1 to 0) and the third gets nothing.
  // A negative value is never counted down.
  if (it->second.times > 0) --it->second.times;
  Fault taken = it->second;
  // Stamped on the copy only, so that a stall can later compare it with the current generation.
  taken.plan = generation_;
  return taken;
}

}  // namespace telvane
