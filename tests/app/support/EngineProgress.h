// EngineProgress: the engine's progress as the installer's window sees it, for the script driver.
// Kept apart from the driver so that the driver's window code never meets the system headers the
// engine's transfer layer brings in on Windows.
#pragma once

#include <cstdint>

namespace telvane::test {

// Units the setup engine has completed so far.
std::int64_t EngineDoneUnits();

}  // namespace telvane::test
