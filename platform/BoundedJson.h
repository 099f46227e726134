// BoundedJson: the one way the program reads a JSON document that comes from outside (network
// answers, files named by the user, request bodies). A text longer than kMaxJsonBytes, or one that
// nests arrays and objects deeper than kMaxJsonDepth, is refused before the parser sees it, so the
// parser's recursion can neither exhaust the stack nor throw; any exception the parser still
// raises is caught. A refused text counts as "not JSON": the caller applies its own fallback.
//
// Lenient mode is jsoncpp's default reader (comments allowed, any value as root); strict mode
// takes exactly one document with no comments and an object or array as root.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <string_view>

namespace telvane {

inline constexpr std::size_t kMaxJsonBytes = 4u << 20;
inline constexpr int kMaxJsonDepth = 64;

enum class JsonMode { kLenient, kStrict };

// True when text is one JSON document within the bounds; out then holds it. False otherwise, with
// out set to null.
bool ParseBoundedJson(std::string_view text, Json::Value& out, JsonMode mode = JsonMode::kLenient);

// The deepest nesting of arrays and objects in text, counting brackets outside strings and
// comments; stops counting (and returns a value above limit) once limit is passed.
int JsonNestingDepth(std::string_view text, int limit);

}  // namespace telvane
