// BrokerAddressFile: the process broker's address file. Write makes it readable by its owner only
// and replaces it in one step (a reader never sees half a line); Read gives the address back.
#pragma once

#include <string>

#include "tests/support/BrokerAddress.h"

namespace telvane::test {

class BrokerAddressFile {
 public:
  static bool Write(const std::string& file, const BrokerAddress& address, std::string& error);
  static bool Read(const std::string& file, BrokerAddress& address);
};

}  // namespace telvane::test
