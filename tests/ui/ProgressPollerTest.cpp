// The progress poll driven by a fake engine, tick source and window: percentages, the window shown
// once, the bar's clamping, stall events, milestones one per poll, and the 32-bit tick wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/ProgressPoller.h"

namespace telvane {
namespace {

class FakeTarget : public ProgressPollTarget {
 public:
  std::int32_t done = 0;
  std::int32_t total = 0;
  std::uint32_t tick = 0;
  int shown = 0;
  std::string status;
  int bar = -1;
  std::vector<std::string> stalls;
  std::vector<std::pair<std::int32_t, std::int32_t>> milestones;

  std::int32_t GetDoneUnits() override { return done; }
  std::int32_t GetTotalUnits() override { return total; }
  std::uint32_t GetTickCount() override { return tick; }
  void ShowProgressWindow() override { ++shown; }
  void SetStatusText(const std::string& text) override { status = text; }
  void SetProgressValue(int value) override { bar = value; }
  void ReportStall(const std::string& percentText) override { stalls.push_back(percentText); }
  void ReportMilestone(std::int32_t milestone, std::int32_t elapsedMs) override {
    milestones.emplace_back(milestone, elapsedMs);
  }
};

class ProgressPollerTest : public ::testing::Test {
 protected:
  // Polls at the given tick with the given counters.
  void Poll(std::int32_t done, std::int32_t total, std::uint32_t tick) {
    target_.done = done;
    target_.total = total;
    target_.tick = tick;
    poller_.OnProgressTimer(ProgressPoller::kTimerId, shown_, target_);
  }

  ProgressPoller poller_;
  FakeTarget target_;
  bool shown_ = false;
};

TEST_F(ProgressPollerTest, PercentStatusAndBar) {
  struct Case {
    std::int32_t done, total;
    const char* status;
    int bar;
  };
  const Case cases[] = {
      {0, 0, "0.00%", 0},          // total unknown: zero, nothing shown
      {1, 3, "33.33%", 33},        // single-precision ratio, truncated
      {2, 3, "66.67%", 66},        //
      {99, 100, "99.00%", 99},     //
      {100, 100, "100.00%", 100},  // 100 and above fill the bar
      {150, 100, "150.00%", 100},  //
      {2147483647, 1, "214748364800.00%", 100},  // far beyond the total: saturated, full bar
  };
  for (const Case& c : cases) {
    Poll(c.done, c.total, 1000);
    EXPECT_EQ(target_.status, c.status) << c.done << "/" << c.total;
    EXPECT_EQ(target_.bar, c.bar) << c.done << "/" << c.total;
  }
}

TEST_F(ProgressPollerTest, OtherTimersAreIgnored) {
  target_.total = 10;
  poller_.OnProgressTimer(ProgressPoller::kTimerId + 1, shown_, target_);
  EXPECT_EQ(target_.bar, -1);
  EXPECT_FALSE(shown_);
}

TEST_F(ProgressPollerTest, WindowShownOnceWhenTotalKnown) {
  Poll(0, 0, 100);
  EXPECT_EQ(target_.shown, 0);
  EXPECT_FALSE(shown_);
  Poll(0, 100, 200);
  Poll(1, 100, 300);
  EXPECT_EQ(target_.shown, 1);
  EXPECT_TRUE(shown_);
  EXPECT_TRUE(target_.milestones.empty());
  EXPECT_TRUE(target_.stalls.empty());
}

TEST_F(ProgressPollerTest, MilestonesOnePerPollWithElapsedTime) {
  Poll(5, 100, 1000);
  Poll(35, 100, 1100);  // jump past three milestones: only 10 now, as the first (elapsed 0)
  Poll(35, 100, 1200);
  Poll(35, 100, 1300);
  Poll(35, 100, 1400);  // nothing more until 40
  Poll(40, 100, 1500);
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
      {10, 0}, {20, 100}, {30, 100}, {40, 200}};
  EXPECT_EQ(target_.milestones, expected);
}

TEST_F(ProgressPollerTest, StallEveryTenSecondsBetweenZeroAndHundred) {
  Poll(42, 100, 5000);
  Poll(42, 100, 15000);  // exactly 10 s: not yet
  EXPECT_TRUE(target_.stalls.empty());
  Poll(42, 100, 15100);
  Poll(42, 100, 25100);
  Poll(42, 100, 25200);
  EXPECT_EQ(target_.stalls, (std::vector<std::string>{"42", "42"}));

  Poll(43, 100, 25300);  // a change restarts the wait
  Poll(43, 100, 35300);
  EXPECT_EQ(target_.stalls.size(), 2u);
}

TEST_F(ProgressPollerTest, NoStallAtZeroOrHundred) {
  for (const std::int32_t done : {0, 100}) {
    ProgressPoller poller;
    FakeTarget target;
    bool shown = false;
    target.total = 100;
    target.done = done;
    for (std::uint32_t tick = 1000; tick < 60000; tick += 5000) {
      target.tick = tick;
      poller.OnProgressTimer(ProgressPoller::kTimerId, shown, target);
    }
    EXPECT_TRUE(target.stalls.empty()) << done;
  }
}

TEST_F(ProgressPollerTest, TickWrapAround) {
  const std::uint32_t nearEnd = 0xFFFFFF00u;
  Poll(12, 100, nearEnd);             // milestone 10 at nearEnd
  Poll(21, 100, nearEnd + 0x200u);    // wraps to 0x100: elapsed 512
  EXPECT_EQ(target_.milestones.back(), std::make_pair(20, 512));
  Poll(21, 100, nearEnd + 0x200u + 10001u);  // stall measured across the wrap
  EXPECT_EQ(target_.stalls, (std::vector<std::string>{"21"}));
}

TEST_F(ProgressPollerTest, RestartingKeepsState) {
  Poll(15, 100, 1000);
  // The same object serves a restarted timer: milestone 10 is not sent again.
  Poll(15, 100, 2000);
  Poll(16, 100, 3000);
  EXPECT_EQ(target_.milestones.size(), 1u);
}

}  // namespace
}  // namespace telvane
