// EnvironmentVariable: sets or removes a variable of this process's environment for a test (and
// the programs it starts). Set returns false when the system refused the change.
#pragma once

#include <string>

namespace telvane::test {

class EnvironmentVariable {
 public:
  static bool Set(const std::string& name, const std::string& value);
  static bool Remove(const std::string& name);
};

}  // namespace telvane::test
