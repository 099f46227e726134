// The message and network-error dialogs over a main window, headless, with the default skin:
// results of each way of closing, the texts, the disabled owner, a dialog shown from another
// thread, and a quit message during the modal loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/TempDir.h"
#include "tests/ui/kit/support/SkinZip.h"
#include "tests/ui/kit/support/TestWindow.h"
#include "ui/CMsgWnd.h"
#include "ui/CNetErrWnd.h"
#include "ui/kit/CButtonUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CResourceManager.h"
#include "ui/kit/KitLoop.h"

namespace telvane {
namespace {

const bool kHeadless = (setenv("TELVANE_HEADLESS", "1", 1), true);

// The window of this process with the class name, or null.
WindowImplBase* FindDialog(const std::string& className) {
  KitLoop& loop = KitLoop::Instance();
  for (HWND hwnd : loop.Windows()) {
    CWindowWnd* wnd = loop.FindWindow(hwnd);
    if (wnd != nullptr && wnd->GetWindowClassName() == className) {
      return dynamic_cast<WindowImplBase*>(wnd);
    }
  }
  return nullptr;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHeadless);
    CPaintManagerUI::SetResourceType(UILIB_ZIP);
    CPaintManagerUI::SetResourceZip(TELVANE_DEFAULT_SKIN_ZIP, true);
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("resources.xml"));
    main_ = std::make_unique<test::TestWindow>("DialogTestMain", "mainwnd.xml");
    ASSERT_NE(main_->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, 0, 0, 900, 600), nullptr);
  }
  void TearDown() override {
    main_.reset();
    KitLoop::Instance().PumpPending();
  }

  // Queues `act` to run inside the next dialog's modal loop, with the dialog found by class. Until
  // the dialog exists (it may be created by a task queued later) the check goes to the back of
  // the queue again.
  static void WhileOpen(const std::string& className, std::function<void(WindowImplBase*)> act) {
    CPaintManagerUI::PostToUIThread([className, act] {
      if (WindowImplBase* dialog = FindDialog(className)) {
        act(dialog);
      } else {
        WhileOpen(className, act);
      }
    });
  }

  std::unique_ptr<test::TestWindow> main_;
};

struct CloseCase {
  const char* what;
  std::function<void(WindowImplBase*)> close;
  int msgResult;
  int netErrResult;  // -1: the network-error dialog has no such control
};

TEST_F(DialogTest, EachWayOfClosingGivesItsResult) {
  const CloseCase cases[] = {
      {"ok button", [](WindowImplBase* d) { d->GetPaintManager()->PostClick("okBtn"); }, 1, 1},
      {"cancel button", [](WindowImplBase* d) { d->GetPaintManager()->PostClick("cancelBtn"); },
       0, -1},
      {"system close", [](WindowImplBase* d) { d->PostMessage(WM_CLOSE, 0, 0); }, 0, 0},
      {"destroyed", [](WindowImplBase* d) { d->DestroyWindow(); }, 0, 0},
  };
  for (const auto& c : cases) {
    WhileOpen("TelvaneMsgWnd", c.close);
    EXPECT_EQ(ShowMessageDialog(main_->GetHWND(), "", ""), c.msgResult) << c.what;
    if (c.netErrResult >= 0) {
      WhileOpen("TelvaneNetErrWnd", c.close);
      EXPECT_EQ(ShowNetErrDialog(main_->GetHWND(), "", ""), c.netErrResult) << c.what;
    }
    // Every dialog deleted itself; the owner is usable again.
    EXPECT_EQ(FindDialog("TelvaneMsgWnd"), nullptr);
    EXPECT_EQ(FindDialog("TelvaneNetErrWnd"), nullptr);
    EXPECT_TRUE(main_->IsWindowEnabled());
  }
}

TEST_F(DialogTest, OtherControlsAndTheStandardButtonsDoNotCloseIt) {
  WhileOpen("TelvaneMsgWnd", [](WindowImplBase* d) {
    // Clicks on the texts, and a click that the kit would treat as its close button, change
    // nothing; then OK closes.
    auto* pm = d->GetPaintManager();
    pm->PostClick("firstText");
    TNotifyUI fake;
    fake.sType = "click";
    CButtonUI closeButton;
    closeButton.SetName("closebtn");
    fake.pSender = &closeButton;
    d->Notify(fake);
    CPaintManagerUI::PostToUIThread([d] { d->GetPaintManager()->PostClick("okBtn"); });
  });
  EXPECT_EQ(ShowMessageDialog(main_->GetHWND(), "", ""), 1);
}

TEST_F(DialogTest, TextsReplaceTheLayoutsOnlyWhenGiven) {
  struct Seen {
    std::string first;
    std::string second;
  } seen;
  auto capture = [&seen](WindowImplBase* d) {
    seen.first = d->GetPaintManager()->FindControl("firstText")->GetText();
    seen.second = d->GetPaintManager()->FindControl("secondText")->GetText();
    d->GetPaintManager()->PostClick("okBtn");
  };
  WhileOpen("TelvaneNetErrWnd", capture);
  ShowNetErrDialog(main_->GetHWND(), "", "");
  EXPECT_EQ(seen.first, "网络连接失败  Connection failed");
  EXPECT_NE(seen.second.find("请检查网络"), std::string::npos);

  WhileOpen("TelvaneMsgWnd", capture);
  ShowMessageDialog(main_->GetHWND(), "客户端正在运行", "");
  EXPECT_EQ(seen.first, "客户端正在运行");
  EXPECT_NE(seen.second.find("是否关闭并继续"), std::string::npos);

  WhileOpen("TelvaneMsgWnd", capture);
  ShowMessageDialog(main_->GetHWND(), "one", "two");
  EXPECT_EQ(seen.first, "one");
  EXPECT_EQ(seen.second, "two");
}

TEST_F(DialogTest, OwnerIsDisabledAndTakesNoInputWhileTheDialogIsOpen) {
  bool ownerEnabled = true;
  WhileOpen("TelvaneMsgWnd", [&](WindowImplBase* d) {
    ownerEnabled = main_->IsWindowEnabled();
    main_->GetPaintManager()->PostClick("closebtn");
    main_->GetPaintManager()->PostClick("agreeOption");
    // Let the owner's input be handled (and dropped) before the dialog closes.
    CPaintManagerUI::PostToUIThread([d] { d->GetPaintManager()->PostClick("cancelBtn"); });
  });
  EXPECT_EQ(ShowMessageDialog(main_->GetHWND(), "", ""), 0);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(main_->events.empty());
  EXPECT_TRUE(main_->IsWindowEnabled());
  EXPECT_FALSE(main_->finished);
}

TEST_F(DialogTest, IsCentredOverItsOwner) {
  main_->MoveWindow(100, 50, 900, 600);
  UIRect rect;
  WhileOpen("TelvaneNetErrWnd", [&](WindowImplBase* d) {
    rect = d->GetWindowRect();
    d->GetPaintManager()->PostClick("okBtn");
  });
  ShowNetErrDialog(main_->GetHWND(), "", "");
  EXPECT_EQ(rect, (UIRect{340, 230, 760, 470}));  // 420 x 240 from its layout
}

TEST_F(DialogTest, ShownFromAnotherThreadItRunsOnTheUIThreadAndReturnsItsResult) {
  const auto uiThread = std::this_thread::get_id();
  std::thread::id dialogThread;
  std::atomic<bool> done{false};
  int result = -1;
  std::thread worker([&] {
    WhileOpen("TelvaneNetErrWnd", [&](WindowImplBase* d) {
      dialogThread = std::this_thread::get_id();
      d->GetPaintManager()->PostClick("okBtn");
    });
    result = ShowNetErrDialog(main_->GetHWND(), "", "");
    done = true;
    CPaintManagerUI::PostToUIThread([] {});
  });
  ASSERT_TRUE(KitLoop::Instance().RunUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialogThread, uiThread);
}

TEST_F(DialogTest, QuitDuringTheModalLoopEndsItAndReachesTheOuterLoop) {
  WhileOpen("TelvaneMsgWnd", [](WindowImplBase*) { CPaintManagerUI::PostQuitMessage(5); });
  EXPECT_EQ(ShowMessageDialog(main_->GetHWND(), "", ""), 0);
  EXPECT_TRUE(main_->IsWindowEnabled());
  EXPECT_EQ(CPaintManagerUI::MessageLoop(), 5);
  // The dialog was left open by the quit; closing it now deletes it.
  WindowImplBase* dialog = FindDialog("TelvaneMsgWnd");
  ASSERT_NE(dialog, nullptr);
  dialog->DestroyWindow();
  EXPECT_EQ(FindDialog("TelvaneMsgWnd"), nullptr);
}

TEST(DialogWithoutControlsTest, MissingTextAndButtonControlsAreSkipped) {
  ASSERT_TRUE(kHeadless);
  test::TempDir dir;
  const std::string zip = dir / "skin.zip";
  // Only the first text and the OK button: the second text and cancel are not in the layout.
  ASSERT_TRUE(test::WriteSkinZip(
      zip, {{"msgwnd.xml", "<Window size=\"300,200\"><Container>"
                           "<Text name=\"firstText\" text=\"layout\" pos=\"0,0,300,20\"/>"
                           "<Button name=\"okBtn\" pos=\"0,100,80,30\"/>"
                           "</Container></Window>"}}));
  CPaintManagerUI::SetResourceType(UILIB_ZIP);
  CPaintManagerUI::SetResourceZip(zip, false);
  std::string first;
  bool cancelMissing = false;
  WindowImplBase* seen = nullptr;
  std::function<void()> probe = [&] {
    seen = FindDialog("TelvaneMsgWnd");
    if (seen == nullptr) {
      CPaintManagerUI::PostToUIThread(probe);
      return;
    }
    first = seen->GetPaintManager()->FindControl("firstText")->GetText();
    cancelMissing = !seen->GetPaintManager()->PostClick("cancelBtn");
    seen->PostMessage(WM_CLOSE, 0, 0);
  };
  CPaintManagerUI::PostToUIThread(probe);
  EXPECT_EQ(ShowMessageDialog(nullptr, "first", "second"), 0);
  EXPECT_EQ(first, "first");
  EXPECT_TRUE(cancelMissing);
}

}  // namespace
}  // namespace telvane
