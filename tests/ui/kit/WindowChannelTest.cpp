// Windows found and reached from another process by class name: a real second process (the
// probe) finds the window, sends a copy-data message and gets the handler's answer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "TempDir.h"
#include "ChildProcess.h"
#include "support/SkinZip.h"
#include "support/TestWindow.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/TopLevelWindow.h"

namespace telvane {
namespace {

const bool kHeadless = (setenv("TELVANE_HEADLESS", "1", 1), true);

class WindowChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHeadless);
    // A private runtime folder, so the sockets of this test meet nobody else's.
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    ASSERT_TRUE(test::WriteSkinZip(dir_ / "skin.zip",
                                   {{"w.xml", "<Window size=\"200,100\"><Container/></Window>"}}));
    CPaintManagerUI::SetResourceType(UILIB_ZIP);
    CPaintManagerUI::SetResourceZip(dir_ / "skin.zip", false);
    className_ = "Telvane通道测试-" + std::to_string(getpid());
    window_ = std::make_unique<test::TestWindow>(className_, "w.xml");
    ASSERT_NE(window_->Create(nullptr, "Channel", WS_OVERLAPPEDWINDOW, 0), nullptr);
  }
  void TearDown() override { window_.reset(); }

  // Runs the probe in another process while this (UI) thread keeps handling messages.
  int Probe(const std::vector<std::string>& args, std::string& out) {
    std::vector<std::string> argv = {TELVANE_WINDOW_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::atomic<bool> done{false};
    int code = -1;
    std::thread runner([&] {
      code = test::ChildProcess::Run(argv, &out);
      done = true;
      KitLoop::Instance().PostTask([] {});
    });
    KitLoop::Instance().RunUntil([&] { return done.load(); });
    runner.join();
    return code;
  }

  test::TempDir dir_;
  std::string className_;
  std::unique_ptr<test::TestWindow> window_;
};

TEST_F(WindowChannelTest, SecondProcessFindsTheWindowAndGetsTheCopyDataAnswer) {
  const std::string request = R"({"callname":"exit"})";
  std::string out;
  ASSERT_EQ(Probe({className_, "copydata", "1", "0", request}, out), 0) << out;
  EXPECT_EQ(out, "answer 59\n");  // the handler answers 40 + the byte count
  ASSERT_EQ(window_->copyData.size(), 1u);
  EXPECT_EQ(window_->copyData[0], request);
  EXPECT_EQ(window_->copyData[0].size(), 19u);
  EXPECT_EQ(window_->copyDataWParam[0], 1u);
  EXPECT_EQ(window_->copyDataId[0], 0u);

  // A payload with zero bytes and binary content arrives intact.
  ASSERT_EQ(Probe({className_, "copydata", "9", "77", std::string("a\x01\xff", 3)}, out), 0);
  EXPECT_EQ(window_->copyData.back(), std::string("a\x01\xff", 3));
  EXPECT_EQ(window_->copyDataId.back(), 77u);
}

TEST_F(WindowChannelTest, ForegroundRequestIsAnsweredAndLeavesAHiddenWindowHidden) {
  std::string out;
  ASSERT_EQ(Probe({className_, "foreground"}, out), 0);
  EXPECT_EQ(out, "answer 1\n");
  EXPECT_FALSE(window_->IsWindowVisible());
}

TEST_F(WindowChannelTest, AGoneWindowOrAnUnknownClassIsNotFound) {
  std::string out;
  EXPECT_EQ(Probe({className_ + "-other", "exists"}, out), 1);
  EXPECT_EQ(out, "not found\n");
  window_->DestroyWindow();
  EXPECT_EQ(Probe({className_, "exists"}, out), 1);
  EXPECT_FALSE(TopLevelWindow::Find(className_).has_value());
}

TEST_F(WindowChannelTest, AWindowOfThisProcessIsFoundAndReachedDirectly) {
  auto found = TopLevelWindow::Find(className_);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->IsLocal());
  LRESULT answer = 0;
  ASSERT_TRUE(found->SendCopyData(1, 0, "hi", 2, &answer));
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(window_->copyData, (std::vector<std::string>{"hi"}));
  window_->DestroyWindow();
  EXPECT_FALSE(found->Exists());
  EXPECT_FALSE(found->SendCopyData(1, 0, "hi", 2, &answer));
}

TEST_F(WindowChannelTest, ASecondWindowOfTheClassLeavesTheFirstOneReachable) {
  test::TestWindow second(className_, "w.xml");
  ASSERT_NE(second.Create(nullptr, "Second", WS_OVERLAPPEDWINDOW, 0), nullptr);
  std::string out;
  ASSERT_EQ(Probe({className_, "copydata", "1", "0", "x"}, out), 0);
  EXPECT_EQ(window_->copyData.size(), 1u);
  EXPECT_TRUE(second.copyData.empty());
}

}  // namespace
}  // namespace telvane
