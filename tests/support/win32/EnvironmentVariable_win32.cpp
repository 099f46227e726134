#include <cstdlib>

#include "tests/support/EnvironmentVariable.h"

namespace telvane::test {

// The C library's copy of the environment is what getenv reads and what child processes started
// through it inherit; _putenv_s keeps it and the process's own block in step.
bool EnvironmentVariable::Set(const std::string& name, const std::string& value) {
  return _putenv_s(name.c_str(), value.c_str()) == 0;
}

bool EnvironmentVariable::Remove(const std::string& name) {
  return _putenv_s(name.c_str(), "") == 0;
}

}  // namespace telvane::test
