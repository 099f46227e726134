#include "platform/BoundedJson.h"

#include <json/reader.h>

#include <exception>
#include <memory>
#include <string>

namespace telvane {

int JsonNestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // Skip a string, escapes included; an unterminated string ends the scan.
      const char quote = c;
      ++i;
      while (i < n && text[i] != quote) i += (text[i] == '\\') ? 2 : 1;
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      // The parser ends a line comment at a carriage return as well as at a line feed.
      while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    ++i;
  }
  return deepest;
}

bool ParseBoundedJson(std::string_view text, Json::Value& out, JsonMode mode) {
  out = Json::Value();
  if (text.size() > kMaxJsonBytes) return false;
  if (JsonNestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) return false;
  try {
    Json::CharReaderBuilder builder;
    if (mode == JsonMode::kStrict) Json::CharReaderBuilder::strictMode(&builder.settings_);
    // A second fence behind the scan above: jsoncpp refuses deeper documents itself.
    builder.settings_["stackLimit"] = kMaxJsonDepth + 1;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value root;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
    out = std::move(root);
    return true;
  } catch (const std::exception&) {
    out = Json::Value();
    return false;
  }
}

}  // namespace telvane
