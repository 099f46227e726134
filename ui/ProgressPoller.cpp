/*
 * Turns the engine's done and total counts into one round of window updates and events per timer
 * tick. The percentage is computed first, then displayed, then compared with the singleton's
 * remembered percentage and ticks to decide on a stall or milestone event. The target supplies the
 * counts and the clock and also carries out the effects.
 */
#include "ui/ProgressPoller.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {
constexpr ScrambledLiteral kStatusFormat("%.2f%%");
constexpr std::uint32_t kStallMs = 10000;
constexpr std::int32_t kMilestoneStep = 10;

// Truncates toward zero; a ratio beyond the 32-bit range (done far above total) saturates.
std::int32_t TruncatePercent(float ratio) {
  // 2147483520 is the largest float below 2^31. Converting a float outside the int range would be
  // undefined behaviour.
  if (ratio >= 2147483520.0f) return INT32_MAX;
  if (ratio <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(ratio);
}
}  // namespace

ProgressPoller& ProgressPoller::Instance() {
  // Never destroyed: the poll state must outlive every timer message.
  static ProgressPoller* poller = new ProgressPoller();
  return *poller;
}

int ProgressPoller::OnProgressTimer(UINT timerId, bool& shownByProgress,
                                    ProgressPollTarget& target) {
  if (timerId != kTimerId) return 0;
  const std::int32_t done = target.GetDoneUnits();
  const std::int32_t total = target.GetTotalUnits();

  float ratio = 0.0f;
  std::int32_t percent = 0;
  if (total != 0) {
    ratio = static_cast<float>(done) * 100.0f / static_cast<float>(total);
    percent = TruncatePercent(ratio);
    if (!shownByProgress) {
      // Set before the call, so a poll that re-enters during it does not show the window again.
      shownByProgress = true;
      target.ShowProgressWindow();
    }
  }

  char status[64];
  std::snprintf(status, sizeof status, kStatusFormat.str().c_str(), static_cast<double>(ratio));
  target.SetStatusText(status);
  target.SetProgressValue(percent <= 99 ? percent : 100);

  const std::uint32_t now = target.GetTickCount();
  if (percent != lastPercent_) {
    lastPercent_ = percent;
    lastChangeTick_ = now;
  } else if (static_cast<std::uint32_t>(now - lastChangeTick_) > kStallMs && percent > 0 &&
             percent < 100) {
    target.ReportStall(std::to_string(percent));
    // Restarting the wait makes a lasting stall report about once per ten seconds instead of on
    // each poll.
    lastChangeTick_ = now;
  }

  // A jump from 5 to 35 percent reports 10, 20 and 30 on three successive polls. The first
  // milestone carries 0 as its elapsed time.
  if (percent >= nextMilestone_) {
    const std::int32_t elapsed =
        lastMilestoneTick_ != 0 ? static_cast<std::int32_t>(now - lastMilestoneTick_) : 0;
    lastMilestoneTick_ = now;
    target.ReportMilestone(nextMilestone_, elapsed);
    nextMilestone_ += kMilestoneStep;
  }
  return 0;
}

}  // namespace telvane
