// ProgressPoller: the main window's 100 ms progress poll. Each poll of timer 1000 turns the
// engine's counters into a whole percentage (single-precision arithmetic, truncated), shows it in
// the bar and the status line, shows a hidden window once the total is known, sends a stall event
// when the percentage has not moved for more than ten seconds (strictly between 0 and 100) and at
// most one milestone event per poll for each next multiple of ten. The poll state lives for the
// whole process and is never reset, so restarting the timer repeats no milestone. UI thread only.
#pragma once

#include <cstdint>

#include "ui/ProgressPollTarget.h"
#include "ui/kit/KitDefs.h"

namespace telvane {

class ProgressPoller {
 public:
  static constexpr UINT kTimerId = 1000;
  static constexpr UINT kPeriodMs = 100;

  // The process-wide poll state of the main window.
  static ProgressPoller& Instance();

  // One poll; ignores every timer other than kTimerId. shownByProgress is the window's flag.
  // Returns 0.
  int OnProgressTimer(UINT timerId, bool& shownByProgress, ProgressPollTarget& target);

 private:
  std::int32_t lastPercent_ = -1;
  std::uint32_t lastChangeTick_ = 0;
  std::int32_t nextMilestone_ = 10;
  std::uint32_t lastMilestoneTick_ = 0;
};

}  // namespace telvane
