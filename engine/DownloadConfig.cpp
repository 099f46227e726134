/*
 * Turns the body of a configuration response into settings, falling back to a default-constructed
 * DownloadConfig when nothing was fetched, the body does not parse, or its root is not an object.
 * The thread limit is read first and decides whether the rest is read at all; the two optional
 * settings after it are checked more strictly and keep their defaults when unsuitable.
 */
#include "engine/DownloadConfig.h"

#include <json/value.h>

#include <cmath>
#include <limits>

#include "platform/BoundedJson.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

bool ToInt32(const Json::Value& value, std::int32_t& out) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  switch (value.type()) {
    case Json::nullValue:
      out = 0;
      return true;
    case Json::intValue: {
      const Json::LargestInt v = value.asLargestInt();
      if (v < kMin || v > kMax) return false;
      out = static_cast<std::int32_t>(v);
      return true;
    }
    case Json::uintValue: {
      const Json::LargestUInt v = value.asLargestUInt();
      if (v > static_cast<Json::LargestUInt>(kMax)) return false;
      out = static_cast<std::int32_t>(v);
      return true;
    }
    case Json::realValue: {
      const double v = value.asDouble();
      // Written as a negated range test so that NaN, which fails both comparisons, is rejected
      // too. The check must precede the cast, which is undefined out of range; 2.9 becomes 2 and
      // -2.9 becomes -2.
      if (!(v >= static_cast<double>(kMin) && v <= static_cast<double>(kMax))) return false;
      out = static_cast<std::int32_t>(std::trunc(v));
      return true;
    }
    case Json::booleanValue:
      out = value.asBool() ? 1 : 0;
      return true;
    default:
      return false;  // string, array, object
  }
}

bool ToBool(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return false;
    case Json::intValue:
      return value.asLargestInt() != 0;
    case Json::uintValue:
      return value.asLargestUInt() != 0;
    case Json::realValue:
      return value.asDouble() != 0.0;
    case Json::booleanValue:
      return value.asBool();
    case Json::stringValue:
      // Any text that is not empty counts as true, even "false" or "0".
      return !value.asString().empty();
    case Json::arrayValue:
    case Json::objectValue:
      return value.size() != 0;
  }
  return false;
}

}  // namespace

DownloadConfig DownloadConfig::FromResponse(bool fetched, const std::string& body) {
  DownloadConfig config;
  if (!fetched) return config;
  Json::Value root;
  if (!ParseBoundedJson(body, root, JsonMode::kLenient)) return config;
  if (!root.isObject()) return config;

  std::int32_t limit = 0;
  // An absent key reads as null and gives limit 0, so reading goes on; a string or an out-of-range
  // number returns the defaults.
  if (!ToInt32(root[TV_TEXT("downloadthreadcount").c_str()], limit)) return config;
  config.threadLimit = limit;
  config.chunked = ToBool(root[TV_TEXT("enablechunkdownload").c_str()]);
  // Optional: anything but a positive integer keeps the sequential order.
  const Json::Value& workers = root[TV_TEXT("pipelineworkers").c_str()];
  std::int32_t count = 0;
  // ToInt32 alone would accept true as 1, hence the type tests. A fraction such as 0.5 truncates
  // to 0 and is ignored.
  if (workers.isNumeric() && !workers.isBool() && ToInt32(workers, count) && count > 0) {
    config.pipelineWorkers = count;
  }
  // Optional and strict: a text such as "false" must not turn it on.
  const Json::Value& skip = root[TV_TEXT("skipcurrentfiles").c_str()];
  config.skipCurrentFiles = skip.isBool() && skip.asBool();
  return config;
}

}  // namespace telvane
