/*
 * Converts through localtime_r, which fills the caller's struct instead of a shared one.
 */
#include <time.h>

#include "platform/LocalTime.h"

namespace telvane {

bool ToLocalTime(std::time_t seconds, std::tm& local) {
  return localtime_r(&seconds, &local) != nullptr;
}

}  // namespace telvane
