// The kit's model without a display: layouts built from a test skin, input and notifications,
// the loop, timers, cross-thread work and modal windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"
#include "tests/ui/kit/support/SkinZip.h"
#include "tests/ui/kit/support/TestWindow.h"
#include "ui/kit/CContainerUI.h"
#include "ui/kit/CDialogBuilder.h"
#include "ui/kit/CEditUI.h"
#include "ui/kit/CFolderChooserUI.h"
#include "ui/kit/CMessageBoxUI.h"
#include "ui/kit/COptionUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CProgressUI.h"
#include "ui/kit/CResourceManager.h"
#include "ui/kit/CTabLayoutUI.h"
#include "ui/kit/KitLoop.h"

namespace telvane {
namespace {

// Checks the kit's model with no display: a skin archive written to a temporary folder supplies
// the layout, a window is built from it, and queued clicks, timers and cross-thread calls are
// driven through the process's single KitLoop. What the window receives is recorded in its event
// lists, which the tests compare in order. Later tests cover headless dialogs and layouts that
// must be refused. The environment variable is set while globals initialise, so it is in place
// before a fixture runs. Resource settings and the loop are shared by the whole process, so each
// fixture sets them up again and drains the loop.
const bool kHeadless = test::EnvironmentVariable::Set("TELVANE_HEADLESS", "1");

// The expected rectangles below come from these numbers, so a change here moves them. A pos is x,
// y, width, height relative to the parent, while the rectangles in the tests are left, top, right,
// bottom in the window. The colour @ink is not defined here: it comes from res.xml.
const char* kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,300" caption="30">
  <Font id="9" name="WenQuanYi Micro Hei" size="21" bold="true"/>
  <VerticalLayout name="root" inset="10,10,10,10" childpadding="5">
    <Text name="title" height="20" text="标题 Title" font="9" textcolor="@ink"/>
    <HorizontalLayout name="row" height="40">
      <Button name="fixedBtn" width="100" text="A"/>
      <Control name="spacer" visible="false" width="50"/>
      <Button name="fillBtn" text="B"/>
      <Option name="opt" width="80" text="check"/>
    </HorizontalLayout>
    <TabLayout name="tabs" selectedid="0">
      <Container name="page0">
        <Option name="radioA" group="g" selected="true" pos="0,0,50,20"/>
        <Option name="radioB" group="g" pos="60,0,50,20"/>
        <Progress name="bar" pos="0,30,100,10" min="0" max="100" value="5"/>
        <Edit name="edit" pos="0,50,100,20" maxchar="5" text="abc"/>
        <Button name="disabledBtn" enabled="false" pos="0,80,50,20"/>
        <Button name="hiddenBtn" visible="false" pos="60,80,50,20"/>
        <Container name="panel" pos="0,110,200,40">
          <Button name="innerBtn" pos="5,5,0,0"/>
        </Container>
      </Container>
      <Container name="page1">
        <Button name="page1Btn" pos="0,0,50,20"/>
      </Container>
    </TabLayout>
    <Button name="closebtn" height="20" text="x" normalimage="x.png"/>
  </VerticalLayout>
</Window>
)";

// Gives each test a fresh archive and a fresh window built from kLayout. The window is created
// without WS_VISIBLE, and nothing runs by itself: messages are handled only while a test pumps or
// runs the loop.
class KitModelTest : public ::testing::Test {
 protected:
  // The order matters: the archive must be chosen before res.xml can be read from it, and res.xml
  // must be loaded before the window is created, because the layout's @ink colour is looked up
  // there.
  void SetUp() override {
    ASSERT_TRUE(kHeadless);
    zip_ = dir_ / "skin.zip";
    // broken.xml is packed for the death test alone; its Bogus element is a control the builder
    // does not know.
    ASSERT_TRUE(
        test::WriteSkinZip(zip_, {{"test.xml", kLayout},
                                  {"x.png", test::TinyPng()},
                                  {"res.xml",
                                   "<Resource><Color name=\"ink\" value=\"#FF102030\"/>"
                                   "<Font id=\"1\" size=\"12\" default=\"true\"/></Resource>"},
                                  {"broken.xml", "<Window size=\"10,10\"><Bogus/></Window>"}}));
    CPaintManagerUI::SetResourceType(UILIB_ZIP);
    CPaintManagerUI::SetResourceZip(zip_, true);
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
    window_ = std::make_unique<test::TestWindow>("KitModelTest", "test.xml");
    ASSERT_NE(window_->Create(nullptr, "Test", WS_OVERLAPPEDWINDOW, 0), nullptr);
    pm_ = window_->GetPaintManager();
  }

  // The window goes first, then the loop is drained, so that messages and tasks left by one test
  // are used up here and do not run in the next test, where the locals they refer to would be
  // gone.
  void TearDown() override {
    window_.reset();
    KitLoop::Instance().PumpPending();
  }

  // Clicks the named control the way the view does and handles the queued input.
  void Click(const std::string& name) {
    // A failed ASSERT in this helper leaves only the helper, not the calling test, so the test
    // goes on after a missing control.
    CControlUI* control = pm_->FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    // Queueing succeeds even for a disabled or hidden control, and for a disabled window. Whether
    // the click may reach the control is decided when the queued input is handled, so a blocked
    // click shows as a missing event, not as a failure here.
    ASSERT_TRUE(pm_->PostClick(control));
    KitLoop::Instance().PumpPending();
  }

  test::TempDir dir_;
  std::string zip_;
  std::unique_ptr<test::TestWindow> window_;
  // Borrowed from window_, which owns it; not to be used once window_ is reset.
  CPaintManagerUI* pm_ = nullptr;
};

TEST_F(KitModelTest, BuildsTheLayoutWithSizesFromItAndInitialisesTheWindow) {
  EXPECT_TRUE(window_->initialised);
  EXPECT_EQ(window_->GetWindowRect().width(), 400);
  EXPECT_EQ(window_->GetWindowRect().height(), 300);
  EXPECT_FALSE(window_->IsWindowVisible());  // created without WS_VISIBLE
  EXPECT_EQ(pm_->GetCaptionHeight(), 30);

  struct Expected {
    const char* name;
    const char* cls;
    UIRect pos;
  };
  // Worked from the layout: the root's inset leaves 10 to 390 across and 10 to 290 down. Fixed
  // heights 20 + 40 + 20 and three gaps of 5 take 95 of the 280, so tabs gets the remaining 185,
  // from 80 to 265. In the row, 380 less 100 and 80 leaves 200 for fillBtn. Controls on the page
  // add its origin 10,80 to their pos, so radioB at 60,0 starts at 70,80.
  const Expected table[] = {
      {"root", "VerticalLayout", {0, 0, 400, 300}},
      {"title", "Text", {10, 10, 390, 30}},
      {"row", "HorizontalLayout", {10, 35, 390, 75}},
      {"fixedBtn", "Button", {10, 35, 110, 75}},
      {"fillBtn", "Button", {110, 35, 310, 75}},  // the hidden spacer takes no room
      {"opt", "Option", {310, 35, 390, 75}},
      {"tabs", "TabLayout", {10, 80, 390, 265}},
      {"radioB", "Option", {70, 80, 120, 100}},
      {"innerBtn", "Button", {15, 195, 210, 230}},  // 0 width / height stretch to the far edge
      {"bar", "Progress", {10, 110, 110, 120}},
      {"edit", "Edit", {10, 130, 110, 150}},
      {"closebtn", "Button", {10, 270, 390, 290}},
  };
  for (const auto& row : table) {
    CControlUI* control = pm_->FindControl(row.name);
    ASSERT_NE(control, nullptr) << row.name;
    EXPECT_EQ(control->GetClass(), row.cls) << row.name;
    EXPECT_EQ(control->GetPos(), row.pos) << row.name;
  }
  EXPECT_EQ(pm_->FindControl("nothing"), nullptr);
  // The typed lookup checks the class and answers null on a mismatch, so callers can tell a wrong
  // kind from a bad cast.
  EXPECT_EQ(pm_->FindControl<CButtonUI>("title"), nullptr);  // wrong kind
  EXPECT_EQ(pm_->FindControl("title")->GetText(), "标题 Title");
  EXPECT_EQ(pm_->FindControl("title")->GetTextColor(), 0xFF102030u);  // "@ink"
  EXPECT_EQ(pm_->GetFont(9).size, 21);
  EXPECT_TRUE(pm_->GetFont(9).bold);
  EXPECT_EQ(pm_->GetFont(1).size, 12);   // from the resource description
  EXPECT_EQ(pm_->GetFont(77).size, 12);  // unknown: the default
}

TEST_F(KitModelTest, ShowingAHiddenControlMakesRoomForIt) {
  pm_->FindControl("spacer")->SetVisible(true);
  // The spacer's 50 comes out of the only control in the row without a width: fillBtn shrinks from
  // 200 to 150 and starts at 160 instead of 110.
  EXPECT_EQ(pm_->FindControl("fillBtn")->GetPos(), (UIRect{160, 35, 310, 75}));
  window_->ResizeClient(500, 300);
  // The 100 extra pixels also go to fillBtn alone; opt keeps its width of 80 and moves to 410.
  EXPECT_EQ(pm_->FindControl("fillBtn")->GetPos(), (UIRect{160, 35, 410, 75}));
}

TEST_F(KitModelTest, ClicksProduceNotificationsOnlyWhereInputCanReach) {
  Click("fixedBtn");
  EXPECT_EQ(window_->events, (std::vector<std::string>{"click:fixedBtn"}));

  window_->events.clear();
  // This option has no group, so it works as a check box: each click flips it, and the click is
  // reported before the change of selection.
  auto* opt = pm_->FindControl<COptionUI>("opt");
  Click("opt");
  EXPECT_TRUE(opt->IsSelected());
  Click("opt");
  EXPECT_FALSE(opt->IsSelected());
  EXPECT_EQ(window_->events, (std::vector<std::string>{"click:opt", "selectchanged:opt",
                                                       "click:opt", "selectchanged:opt"}));

  // Nothing reaches a disabled control, a hidden one, one on another page, or any control of a
  // disabled window.
  window_->events.clear();
  Click("disabledBtn");
  Click("hiddenBtn");
  Click("page1Btn");
  window_->EnableWindow(false);
  Click("fixedBtn");
  EXPECT_TRUE(window_->events.empty());
  window_->EnableWindow(true);

  // Switching the page makes its controls reachable.
  auto* tabs = pm_->FindControl<CTabLayoutUI>("tabs");
  // There are two pages, numbered from 0, so 2 is out of range. The refusal leaves the page alone
  // and sends no tabselect, which the event list at the end confirms.
  EXPECT_FALSE(tabs->SelectItem(2));
  ASSERT_TRUE(tabs->SelectItem(1));
  Click("page1Btn");
  // radioB sits on page 0, which is no longer the current page, so this click must leave no trace
  // in the list.
  Click("radioB");
  EXPECT_EQ(window_->events, (std::vector<std::string>{"tabselect:tabs", "click:page1Btn"}));
}

TEST_F(KitModelTest, GroupedOptionsActAsRadioButtonsAndQuietSelectionSendsNothing) {
  auto* a = pm_->FindControl<COptionUI>("radioA");
  auto* b = pm_->FindControl<COptionUI>("radioB");
  ASSERT_TRUE(a->IsSelected());
  Click("radioB");
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  Click("radioB");  // clicking the selected radio keeps it selected
  EXPECT_TRUE(b->IsSelected());
  // Only the option that becomes selected reports a change; radioA loses its selection silently.
  // The second click on radioB changes nothing, so it yields a click without selectchanged.
  EXPECT_EQ(window_->events,
            (std::vector<std::string>{"click:radioB", "selectchanged:radioB", "click:radioB"}));

  window_->events.clear();
  auto* opt = pm_->FindControl<COptionUI>("opt");
  // The second argument turns the notification off; left out, as in the calls below, a real change
  // is reported.
  opt->Selected(true, false);
  opt->Selected(true);  // no change, no notification
  EXPECT_TRUE(window_->events.empty());
  opt->Selected(false);
  EXPECT_EQ(window_->events, (std::vector<std::string>{"selectchanged:opt"}));
}

TEST_F(KitModelTest, ProgressIgnoresValuesOutsideItsRangeAndEditCutsToItsLength) {
  auto* bar = pm_->FindControl<CProgressUI>("bar");
  struct Step {
    int value;
    bool accepted;
    int shown;
  };
  // Both ends of 0 to 100 are accepted. A value outside is refused, not clamped: after 40, both -1
  // and 101 leave 40 showing.
  const Step steps[] = {
      {40, true, 40}, {-1, false, 40}, {101, false, 40}, {100, true, 100}, {0, true, 0}};
  for (const auto& step : steps) {
    EXPECT_EQ(bar->SetValue(step.value), step.accepted) << step.value;
    EXPECT_EQ(bar->GetValue(), step.shown) << step.value;
  }
  // An empty range is refused. Moving the range, unlike setting a value, does clamp: the 0 left by
  // the last step becomes 10, the new minimum.
  EXPECT_FALSE(bar->SetRange(10, 10));
  ASSERT_TRUE(bar->SetRange(10, 20));
  EXPECT_EQ(bar->GetValue(), 10);

  auto* edit = pm_->FindControl<CEditUI>("edit");
  EXPECT_EQ(edit->GetText(), "abc");
  // maxchar counts characters, not bytes: each of these takes three bytes in UTF-8, so five of
  // them keep 15 of the 18 bytes. A cut by bytes could split a character.
  edit->SetText("安装目录路径");  // six characters, cut to five whole ones
  EXPECT_EQ(edit->GetText(), "安装目录路");
}

TEST_F(KitModelTest, StandardCloseButtonClosesTheWindowThroughOnClose) {
  // While closing is refused, the click must leave the window alive and its handle known to the
  // loop; only the second click ends it.
  window_->refuseClose = true;
  Click("closebtn");
  EXPECT_TRUE(KitLoop::Instance().IsWindow(window_->GetHWND()));
  window_->refuseClose = false;
  Click("closebtn");
  EXPECT_TRUE(window_->finished);
  EXPECT_EQ(window_->GetHWND(), nullptr);
  // Input for the dead window is dropped, not delivered to freed controls.
  EXPECT_FALSE(window_->PostMessage(WM_KIT_INPUT, 1, 1));
}

TEST_F(KitModelTest, TimersReachTheWindowUntilKilledAndAThrowingHandlerDoesNotStopTheLoop) {
  // The handler throws while timers are firing, so reaching six recorded ticks shows that the loop
  // carries on after an exception.
  window_->throwOnTimer = true;
  ASSERT_TRUE(window_->SetTimer(1000, 5));
  ASSERT_TRUE(window_->SetTimer(7, 5));
  KitLoop& loop = KitLoop::Instance();
  ASSERT_TRUE(loop.RunUntil([this] { return window_->timers.size() >= 6; }));
  int ids1000 = 0;
  int ids7 = 0;
  for (WPARAM id : window_->timers) (id == 1000 ? ids1000 : ids7)++;
  EXPECT_GE(ids1000, 2);
  EXPECT_GE(ids7, 2);
  EXPECT_EQ(ids1000 + ids7, static_cast<int>(window_->timers.size()));

  EXPECT_TRUE(window_->KillTimer(1000));
  // The second call finds no such timer and says so.
  EXPECT_FALSE(window_->KillTimer(1000));
  // Ticks recorded before the kill are dropped, so an id of 1000 in the next three would mean the
  // killed timer still fired.
  window_->timers.clear();
  ASSERT_TRUE(loop.RunUntil([this] { return window_->timers.size() >= 3; }));
  for (WPARAM id : window_->timers) EXPECT_EQ(id, 7u);
  window_->KillTimer(7);
}

TEST_F(KitModelTest, WorkFromAnotherThreadRunsOnTheUIThread) {
  KitLoop& loop = KitLoop::Instance();
  const auto uiThread = std::this_thread::get_id();
  std::thread::id ranOn;
  // The flags are atomic because two threads touch them. ranOn and value can be plain, since
  // Invoke makes the worker wait until the UI thread has written them.
  std::atomic<bool> posted{false};
  std::atomic<bool> done{false};
  int value = 0;
  std::thread worker([&] {
    CPaintManagerUI::PostToUIThread([&] { posted = std::this_thread::get_id() == uiThread; });
    // Invoke waits: the write is visible as soon as it returns.
    const bool delivered = CPaintManagerUI::InvokeOnUIThread([&] {
      ranOn = std::this_thread::get_id();
      value = 42;
    });
    EXPECT_TRUE(delivered);
    EXPECT_EQ(value, 42);
    // A cross-thread send reaches the window's handler on the UI thread.
    COPYDATASTRUCT cds{7, 3, "abc"};
    // The structure lives on the worker's stack, which works because the send does not return
    // until the handler has answered. The length of 3 leaves out the terminating zero.
    EXPECT_EQ(window_->SendMessage(WM_COPYDATA, 1, reinterpret_cast<LPARAM>(&cds)), 43);
    done = true;
    // An empty task wakes the loop so that it checks done again; the flag is set first, or the
    // wake-up could come too early.
    CPaintManagerUI::PostToUIThread([] {});
  });
  // The loop has to run before the join: joining first would block the UI thread while the worker
  // waits for that same thread to answer.
  ASSERT_TRUE(loop.RunUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(posted);
  EXPECT_EQ(ranOn, uiThread);
  EXPECT_EQ(window_->copyData, (std::vector<std::string>{"abc"}));
  EXPECT_EQ(window_->copyDataId, (std::vector<ULONG_PTR>{7}));
}

TEST_F(KitModelTest, ASendToAWindowDestroyedMeanwhileAnswersZeroInsteadOfHanging) {
  KitLoop& loop = KitLoop::Instance();
  const HWND hwnd = window_->GetHWND();
  std::atomic<bool> done{false};
  // Starts at a value the send must not give, so the 0 checked below can only come from the call.
  LRESULT answer = -1;
  std::thread worker([&] {
    loop.Post(hwnd, WM_CLOSE, 0, 0);  // handled first: destroys the window
    COPYDATASTRUCT cds{0, 1, "x"};
    answer = loop.Send(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    done = true;
    loop.PostTask([] {});
  });
  ASSERT_TRUE(loop.RunUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(window_->copyData.empty());
  EXPECT_TRUE(window_->finished);
}

// A worker keeps posting, sending and setting timers while the UI thread destroys the window:
// every call either reaches the live window or is refused, none reaches it after its final
// message, and once the handle reads as gone every call is refused at once.
TEST_F(KitModelTest, AWorkerCallingAWindowThatIsBeingDestroyedIsRefusedOnceItIsGone) {
  KitLoop& loop = KitLoop::Instance();
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
  // Each field starts as the opposite of the expected answer, so a call that never ran cannot pass
  // for a refusal.
  struct After {
    bool posted = true;
    LRESULT sent = -1;
    bool timerSet = true;
    bool timerKilled = true;
  } after;
  std::thread worker([&] {
    COPYDATASTRUCT cds{0, 1, "x"};
    while (window_->GetHWND() != nullptr) {
      window_->PostMessage(WM_USER, 1, 0);
      window_->SetTimer(5, 1000);
      window_->KillTimer(5);
      // Posts and timer calls do not wait, but a send blocks until the UI thread answers. Sending
      // on passes 0, 16, 32 and so on mixes both kinds without tying every pass to the loop.
      if (calls.fetch_add(1) % 16 == 0) {
        window_->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
      }
    }
    after.posted = window_->PostMessage(WM_USER, 2, 0);
    after.sent = window_->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    after.timerSet = window_->SetTimer(6, 10);
    after.timerKilled = window_->KillTimer(6);
    window_->Close();
    done = true;
    loop.PostTask([] {});
  });
  // Destroyed from a handler while the worker's calls are under way.
  ASSERT_TRUE(loop.RunUntil([&] { return calls.load() >= 200; }));
  loop.PostTask([this] { window_->DestroyWindow(); });
  ASSERT_TRUE(loop.RunUntil([&] { return done.load(); }));
  worker.join();
  // Handles whatever the worker had queued, so that a late delivery to the finished window would
  // show up in userAfterFinish below.
  loop.PumpPending();
  EXPECT_TRUE(window_->finished);
  EXPECT_GT(window_->userMessages, 0);
  EXPECT_FALSE(window_->userAfterFinish);
  EXPECT_FALSE(after.posted);
  EXPECT_EQ(after.sent, 0);
  EXPECT_FALSE(after.timerSet);
  EXPECT_FALSE(after.timerKilled);
}

TEST_F(KitModelTest, CrossThreadCallsAreRefusedAtOnceWhileTheLoopEndsAndAfterItEnded) {
  KitLoop& loop = KitLoop::Instance();
  const HWND hwnd = window_->GetHWND();
  // invoked and sent start at values a refusal must overwrite, while ran turns true only if the
  // refused work is executed after all.
  struct Answer {
    bool invoked = true;
    bool ran = false;
    LRESULT sent = -1;
  };
  // Joining the worker is the check that neither call waits for a loop that will not come.
  auto askFromWorker = [&] {
    Answer answer;
    std::thread worker([&] {
      answer.invoked = loop.Invoke([&] { answer.ran = true; });
      COPYDATASTRUCT cds{0, 1, "x"};
      answer.sent = loop.Send(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    });
    worker.join();
    return answer;
  };

  // The quit is already queued when the worker asks, though Run has not been entered yet. Run then
  // returns at once with 9, and the second worker asks after the loop has ended.
  loop.PostQuit(9);
  const Answer ending = askFromWorker();
  EXPECT_EQ(loop.Run(), 9);
  const Answer ended = askFromWorker();
  for (const Answer& answer : {ending, ended}) {
    EXPECT_FALSE(answer.invoked);
    EXPECT_FALSE(answer.ran);
    EXPECT_EQ(answer.sent, 0);
  }
  EXPECT_TRUE(window_->copyData.empty());

  // A loop that runs again takes cross-thread work again. The worker asks only once the loop has
  // started (it runs the task queued before it), since before that the kit refuses by design.
  std::promise<void> started;
  std::atomic<bool> done{false};
  bool invoked = false;
  loop.PostTask([&] { started.set_value(); });
  std::thread worker([&] {
    started.get_future().wait();
    invoked = loop.Invoke([] {});
    done = true;
    loop.PostTask([] {});
  });
  // Running the loop again executes the queued task first, which sets the promise and lets the
  // worker go on to its Invoke.
  ASSERT_TRUE(loop.RunUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(invoked);
}

TEST_F(KitModelTest, QuitMessageEndsTheLoopWithItsCode) {
  CPaintManagerUI::PostQuitMessage(3);
  EXPECT_EQ(CPaintManagerUI::MessageLoop(), 3);
}

TEST_F(KitModelTest, HeadlessMessageBoxAnswersWithItsDefaultButtonAndSaysSoOnStderr) {
  struct Case {
    UINT type;
    int answer;
    const char* said;
  };
  // MB_DEFBUTTON2 picks the second button of the set: No for MB_YESNO, Cancel for MB_OKCANCEL. The
  // icon flag does not affect the answer.
  const Case cases[] = {{MB_OK | MB_ICONWARNING, IDOK, "-> OK"},
                        {MB_YESNO, IDYES, "-> Yes"},
                        {MB_YESNO | MB_DEFBUTTON2, IDNO, "-> No"},
                        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, "-> Cancel"}};
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CMessageBoxUI::Show(nullptr, "line one\nline two", "标题", c.type), c.answer);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The line break in the text is written as a space, so each box leaves exactly one line on
    // stderr.
    EXPECT_EQ(err, std::string("[标题] line one line two ") + c.said + "\n");
  }
}

TEST_F(KitModelTest, HeadlessFolderChooserSaysSoAndAnswersCancelled) {
  // The path is passed by reference and filled in on success; a cancelled choice must leave the
  // caller's value as it was.
  std::string path = "unchanged";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CFolderChooserUI::Browse(window_->GetHWND(), "从下面选择文件夹:", "/", path));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[从下面选择文件夹:] folder chooser -> cancelled\n");
  EXPECT_EQ(path, "unchanged");
}

TEST(KitFolderChooserTest, StartsOnTheFolderOrItsNearestExistingParent) {
  test::TempDir dir;
  const std::string games = dir / "games";
  ASSERT_TRUE(std::filesystem::create_directories(games + "/vorta"));
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // cases run.
  std::ofstream(games + "/file.txt") << "x";
  const struct {
    std::string start;
    // Found by going up until a folder exists: for games/missing/deeper neither of the last two
    // parts exists, so games is the answer. An absolute path can fall back as far as the root,
    // while a relative one with nothing existing gives an empty string.
    std::string folder;
  } cases[] = {
      {games + "/vorta", games + "/vorta"},
      {games + "/vorta/", games + "/vorta"},
      {games + "/missing/deeper", games},
      {games + "/file.txt", games},  // a file: its folder
      {"/no-such-folder-anywhere/x", "/"},
      {"relative/missing", ""},  // no existing parent given
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CFolderChooserUI::StartingFolder(c.start), c.folder) << c.start;
  }
}

using KitModelDeathTest = KitModelTest;

// The end goes through the process's one exit routine: no exit handler or static destructor runs
// under threads that are still at work.
TEST_F(KitModelDeathTest, ALayoutThatCannotBeBuiltEndsTheProcessWithCodeOneAndNoExitHandlers) {
  // In this style the child process starts the test program anew and runs this test from its
  // beginning, SetUp included, instead of continuing from a fork of a process that may have
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit handler is registered in the child only. Its text on stderr would betray a normal
  // exit, so the matcher demands both the builder's reason and the absence of that text.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("exit handler ran\n", stderr); });
        test::TestWindow broken("Broken", "broken.xml");
        broken.Create(nullptr, "Broken", WS_OVERLAPPEDWINDOW, 0);
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(::testing::ContainsRegex("broken\\.xml.*unknown control <Bogus>"),
                       ::testing::Not(::testing::HasSubstr("exit handler ran"))));
}

TEST(KitLayoutTest, RefusesLayoutsItCannotBuildWithAReason) {
  test::TempDir dir;
  const std::string zip = dir / "skin.zip";
  ASSERT_TRUE(test::WriteSkinZip(zip, {{"x.png", test::TinyPng()}}));
  CPaintManagerUI::SetResourceType(UILIB_ZIP);
  CPaintManagerUI::SetResourceZip(zip, false);
  struct Case {
    const char* layout;
    const char* reason;
  };
  const Case cases[] = {
      {"<Window", "Error"},
      {"<Layout/>", "root element must be <Window>"},
      {"<Window size=\"10\"><Control/></Window>", "bad value \"10\" for \"size\""},
      {"<Window><Control/><Control/></Window>", "line 1: a Window holds one root control"},
      {"<Window/>", "has no control"},
      {"<Window>\n<Slider/></Window>", "line 2: unknown control <Slider>"},
      {"<Window><Button colour=\"#FFF\"/></Window>", "unknown attribute \"colour\" of Button"},
      {"<Window><Text bkcolor=\"#12\"/></Window>", "bad value \"#12\" for attribute \"bkcolor\""},
      {"<Window><Text textcolor=\"@nope\"/></Window>", "unknown colour @nope"},
      {"<Window><Text pos=\"1,2,3\"/></Window>", "bad value \"1,2,3\" for attribute \"pos\""},
      {"<Window><Button normalimage=\"missing.png\"/></Window>", "image \"missing.png\" is not"},
      {"<Window><Text><Button/></Text></Window>", "<Text> cannot hold controls"},
      {"<Window><Progress min=\"5\" max=\"5\"/></Window>", "Progress needs min < max"},
      {"<Window><Progress value=\"101\"/></Window>", "Progress needs min < max"},
      {"<Window><TabLayout selectedid=\"1\"><Container/></TabLayout></Window>",
       "selectedid is not a page"},
      {"<Window><Font size=\"3\"/><Control/></Window>", "Font without id"},
      {"<Window><Option selected=\"yes\"/></Window>", "bad value \"yes\""},
  };
  for (const auto& c : cases) {
    // A new manager for each case keeps fonts and other state of one layout from influencing the
    // next.
    CPaintManagerUI pm;
    std::string error;
    CDialogBuilder builder;
    // Takes ownership of the tree, so a layout that is built by mistake is freed as well as
    // reported.
    std::unique_ptr<CControlUI> root(builder.CreateFromText(c.layout, "case.xml", &pm, error));
    EXPECT_EQ(root, nullptr) << c.layout;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.layout << " gave: " << error;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message opens with the name of the layout.
    EXPECT_EQ(error.rfind("case.xml", 0), 0u) << error;
  }
  // A layout that is not in the archive, and a name that leaves it.
  CPaintManagerUI pm;
  std::string error;
  CDialogBuilder builder;
  EXPECT_EQ(builder.Create("absent.xml", &pm, error), nullptr);
  EXPECT_NE(error.find("absent.xml"), std::string::npos);
  // The name is refused for its form, with a different reason from the one for a layout that is
  // merely absent.
  EXPECT_EQ(builder.Create("../skin.zip", &pm, error), nullptr);
  EXPECT_NE(error.find("bad resource name"), std::string::npos);
}

}  // namespace
}  // namespace telvane
