/*
 * Cuts complete frames off the front of the buffered bytes, checking type and length before
 * waiting for the payload, so a bad header is refused at once.
 */
#include "tests/support/BrokerFrameReader.h"

#include <cstdint>

namespace telvane::test {

namespace {

bool KnownType(char type) {
  switch (static_cast<BrokerFrameType>(type)) {
    case BrokerFrameType::kStart:
    case BrokerFrameType::kShutdown:
    case BrokerFrameType::kTerminate:
    case BrokerFrameType::kStarted:
    case BrokerFrameType::kFailed:
    case BrokerFrameType::kOutput:
    case BrokerFrameType::kForwardOutput:
    case BrokerFrameType::kForwardError:
    case BrokerFrameType::kOutputEnd:
    case BrokerFrameType::kExited:
      return true;
  }
  return false;
}

}  // namespace

bool BrokerFrameReader::Next(BrokerFrame& frame) {
  if (bad_ || buffered_.size() < 5) return false;
  if (!KnownType(buffered_[0])) {
    bad_ = true;
    return false;
  }
  std::uint32_t length = 0;
  for (std::size_t i = 1; i < 5; ++i) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
    // higher bits.
    length = length << 8 | static_cast<unsigned char>(buffered_[i]);
  }
  if (length > BrokerProtocol::kMaxPayload) {
    bad_ = true;
    return false;
  }
  // The header stays buffered and is read again on the next call, once more bytes have been fed.
  if (buffered_.size() - 5 < length) return false;
  frame.type = static_cast<BrokerFrameType>(buffered_[0]);
  frame.payload = buffered_.substr(5, length);
  buffered_.erase(0, 5 + length);
  return true;
}

}  // namespace telvane::test
