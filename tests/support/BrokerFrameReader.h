// BrokerFrameReader: splits a byte stream from the process broker's connection into frames
// (see BrokerProtocol). Feed it what arrives; Next gives each complete frame in order. A frame
// with an unknown type or a payload over the limit makes the stream bad for good.
#pragma once

#include <cstddef>
#include <string>

#include "tests/support/BrokerProtocol.h"

namespace telvane::test {

class BrokerFrameReader {
 public:
  void Feed(const char* data, std::size_t size) { buffered_.append(data, size); }
  // The next complete frame; false when none is complete yet or the stream is bad.
  bool Next(BrokerFrame& frame);
  bool bad() const { return bad_; }

 private:
  std::string buffered_;
  bool bad_ = false;
};

}  // namespace telvane::test
