/*
 * Builds the JSON text of faults that make a server's answer run past a client's bound.
 */
#include "tests/support/OversizedAnswer.h"

namespace telvane::test {

std::string OversizedAnswerFault(Oversize kind, std::int64_t bound) {
  // For a bound of 1048576 the cap is 1048576 + 2 x 50331648 = 101711872 bytes.
  const std::string cap = std::to_string(bound + 2 * kSocketSlack);
  if (kind == Oversize::kDeclared) {
    return R"({"endless": true, "content_length": 1099511627776, "close_after": )" + cap + "}";
  }
  return R"({"endless": true, "close_after": )" + cap + "}";
}

// The path goes in unescaped, so it must hold no quote or backslash.
std::string OversizedAnswerPlan(const std::string& path, Oversize kind, std::int64_t bound) {
  return "{\"" + path + "\": " + OversizedAnswerFault(kind, bound) + "}";
}

const char* OversizeName(Oversize kind) {
  return kind == Oversize::kDeclared ? "declared length over the bound" : "endless body";
}

}  // namespace telvane::test
