/*
 * Reads the setup engine's singleton and widens its count to 64 bits.
 */
#include "tests/app/support/EngineProgress.h"

#include "engine/SetupEngine.h"

namespace telvane::test {

std::int64_t EngineDoneUnits() {
  return static_cast<std::int64_t>(SetupEngine::Instance().GetDoneUnits());
}

}  // namespace telvane::test
