// LocalTime: the broken-down local time of a moment, thread-safe (no shared static buffer); false
// when the system cannot convert it.
// Linux: localtime_r. Windows: localtime_s.
#pragma once

#include <ctime>

namespace telvane {

bool ToLocalTime(std::time_t seconds, std::tm& local);

}  // namespace telvane
