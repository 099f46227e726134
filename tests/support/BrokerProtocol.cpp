/*
 * Builds and reads the broker's messages as byte strings. A start request becomes a flat list of
 * strings, which EncodeStrings packs with length prefixes; DecodeStart unpacks that list and
 * checks it before it fills the request. The frame header around a payload is added separately by
 * EncodeFrame.
 */
#include "tests/support/BrokerProtocol.h"

#include <cstdlib>

namespace telvane::test {

namespace {

// Highest byte first: 300 becomes 00 00 01 2C.
void PutLength(std::string& out, std::size_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

// The caller makes sure that four bytes are there from `at` on.
std::uint32_t GetLength(const std::string& in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  return value;
}

}  // namespace

std::string BrokerProtocol::EncodeFrame(BrokerFrameType type, const std::string& payload) {
  std::string frame(1, static_cast<char>(type));
  PutLength(frame, payload.size());
  frame += payload;
  return frame;
}

std::string BrokerProtocol::EncodeStrings(const std::vector<std::string>& strings) {
  std::string out;
  for (const std::string& text : strings) {
    PutLength(out, text.size());
    out += text;
  }
  return out;
}

bool BrokerProtocol::DecodeStrings(const std::string& payload, std::vector<std::string>& strings) {
  strings.clear();
  std::size_t at = 0;
  while (at < payload.size()) {
    if (payload.size() - at < 4) return false;
    const std::uint32_t length = GetLength(payload, at);
    at += 4;
    // Comparing with what is left, rather than adding `length` to `at`, cannot overflow. On false,
    // `strings` keeps the entries read so far.
    if (payload.size() - at < length) return false;
    strings.push_back(payload.substr(at, length));
    at += length;
  }
  return true;
}

// The count tells where the environment ends and argv begins: token, "capture", "forward", "1",
// "A=b", "ls" is one entry and the program ls.
std::string BrokerProtocol::EncodeStart(const BrokerStartRequest& request) {
  std::vector<std::string> strings = {request.token, request.capture_stdout ? "capture" : "forward",
                                      request.keep_stderr ? "forward" : "discard",
                                      std::to_string(request.environment.size())};
  strings.insert(strings.end(), request.environment.begin(), request.environment.end());
  strings.insert(strings.end(), request.argv.begin(), request.argv.end());
  return EncodeStrings(strings);
}

bool BrokerProtocol::DecodeStart(const std::string& payload, BrokerStartRequest& request) {
  std::vector<std::string> strings;
  // Four fixed strings and at least argv[0].
  if (!DecodeStrings(payload, strings) || strings.size() < 5) return false;
  if (strings[1] != "capture" && strings[1] != "forward") return false;
  if (strings[2] != "forward" && strings[2] != "discard") return false;
  char* end = nullptr;
  const unsigned long count = std::strtoul(strings[3].c_str(), &end, 10);
  // An empty text would pass the *end test, so it is checked by itself. The bound leaves one
  // string for argv: with 6 strings, count can be 0 or 1.
  if (strings[3].empty() || *end != '\0' || count > strings.size() - 5) return false;
  request.token = strings[0];
  request.capture_stdout = strings[1] == "capture";
  request.keep_stderr = strings[2] == "forward";
  request.environment.assign(strings.begin() + 4, strings.begin() + 4 + count);
  request.argv.assign(strings.begin() + 4 + count, strings.end());
  return true;
}

}  // namespace telvane::test
