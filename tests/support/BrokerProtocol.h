// BrokerProtocol: the messages between a test and the process broker, a Linux program that starts
// Linux programs on behalf of tests that cannot (Windows builds running under Wine). Each frame is
// one type byte, a 4-byte big-endian payload length and the payload; lists of strings inside a
// payload are each a 4-byte big-endian length and the bytes. Pure data: no I/O here.
//
// A connection carries one request. The test sends kStart (token, stdout mode, stderr mode,
// environment count, NAME=value entries, argv...) or kShutdown (token). For kStart the broker
// answers kStarted (the pid) or kFailed (why), then streams output frames and ends with kExited
// (the waitpid status). kTerminate from the test ends the program (SIGTERM, then SIGKILL). A
// connection that closes early ends its program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace telvane::test {

enum class BrokerFrameType : char {
  kStart = 'S',
  kShutdown = 'Q',
  kTerminate = 'T',
  kStarted = 'P',
  kFailed = 'F',
  kOutput = 'O',         // captured standard output
  kForwardOutput = 'o',  // standard output the test shows as its own
  kForwardError = 'e',   // standard error the test shows as its own
  kOutputEnd = 'C',      // captured standard output reached its end
  kExited = 'X',
};

struct BrokerFrame {
  BrokerFrameType type = BrokerFrameType::kFailed;
  std::string payload;
};

struct BrokerStartRequest {
  std::string token;
  bool capture_stdout = false;           // else forwarded
  bool keep_stderr = true;               // forwarded; else discarded
  std::vector<std::string> environment;  // NAME=value, added to the broker's own
  std::vector<std::string> argv;
};

class BrokerProtocol {
 public:
  // Frames larger than this are refused by the reader.
  static constexpr std::size_t kMaxPayload = 16u << 20;

  static std::string EncodeFrame(BrokerFrameType type, const std::string& payload);
  static std::string EncodeStrings(const std::vector<std::string>& strings);
  static bool DecodeStrings(const std::string& payload, std::vector<std::string>& strings);

  static std::string EncodeStart(const BrokerStartRequest& request);
  static bool DecodeStart(const std::string& payload, BrokerStartRequest& request);
};

}  // namespace telvane::test
