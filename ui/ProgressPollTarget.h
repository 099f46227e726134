// ProgressPollTarget: what one progress poll reads and changes. The main window implements it over
// the setup engine, its controls, the tick count and the event reporter; tests fake it.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

class ProgressPollTarget {
 public:
  virtual ~ProgressPollTarget() = default;
  virtual std::int32_t GetDoneUnits() = 0;
  virtual std::int32_t GetTotalUnits() = 0;
  // Milliseconds since start-up, low 32 bits; differences are taken modulo 2^32.
  virtual std::uint32_t GetTickCount() = 0;
  virtual void ShowProgressWindow() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetProgressValue(int value) = 0;
  virtual void ReportStall(const std::string& percentText) = 0;
  virtual void ReportMilestone(std::int32_t milestone, std::int32_t elapsedMs) = 0;
};

}  // namespace telvane
