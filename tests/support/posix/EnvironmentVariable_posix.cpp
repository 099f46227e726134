/*
 * Changes the calling process's own environment, which children started later inherit; Set
 * replaces an existing value.
 */
#include <cstdlib>

#include "tests/support/EnvironmentVariable.h"

namespace telvane::test {

bool EnvironmentVariable::Set(const std::string& name, const std::string& value) {
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool EnvironmentVariable::Remove(const std::string& name) {
  return unsetenv(name.c_str()) == 0;
}

}  // namespace telvane::test
