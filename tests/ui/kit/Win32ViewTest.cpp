// The kit's Win32 view on a real desktop (Wine's, on the test run's virtual display): the system
// window of a class reached from another process, the default skin's setup page drawn (and saved
// as a picture for a person to look at), pointer input, native edit fields and the system
// message box answered while the kit's own work goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/HostPath.h"
#include "tests/support/TempDir.h"
#include "tests/ui/kit/support/SkinZip.h"
#include "tests/ui/kit/support/TestWindow.h"
#include "tests/ui/kit/support/win32/WindowPicture.h"
#include "ui/kit/CEditUI.h"
#include "ui/kit/CMessageBoxUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CResourceManager.h"
#include "ui/kit/KitDisplay.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/KitView.h"
#include "ui/kit/win32/Win32WindowView.h"
#include "ui/kit/win32/WindowsApi.h"

namespace telvane {
namespace {

const char* kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,200" caption="30">
  <Container name="root" bkcolor="#FF20A040">
    <Button name="btn" float="true" pos="20,50,100,30" text="Go" bkcolor="#FF3060C0"/>
    <Edit name="edit" float="true" pos="20,100,200,30" text="abc"/>
  </Container>
</Window>
)";

// An edit field in the skin's own colours (no white in them).
const char* kColouredEditLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,200" caption="30">
  <Container name="root" bkcolor="#FF20A040">
    <Edit name="edit" float="true" pos="20,60,240,40" text="C:\Games" bkcolor="#FF203040"
          textcolor="#FFF0E0D0"/>
  </Container>
</Window>
)";

std::wstring WideText(::HWND hwnd) {
  wchar_t buffer[256] = {};
  GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

// Every top-level window of the class, shown or not.
int CountWindowsOfClass(const std::wstring& className) {
  int count = 0;
  ::HWND after = nullptr;
  while ((after = FindWindowExW(nullptr, after, className.c_str(), nullptr)) != nullptr) ++count;
  return count;
}

class Win32ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::EnvironmentVariable::Remove("TELVANE_HEADLESS"));
    ASSERT_TRUE(KitDisplay::HasDisplay()) << "no desktop to make windows on";
    zip_ = dir_ / "skin.zip";
    ASSERT_TRUE(test::WriteSkinZip(
        zip_, {{"test.xml", kLayout}, {"coloured-edit.xml", kColouredEditLayout}}));
    CPaintManagerUI::SetResourceType(UILIB_ZIP);
    CPaintManagerUI::SetResourceZip(zip_, true);
  }

  void TearDown() override {
    window_.reset();
    KitLoop::Instance().PumpPending();
  }

  Win32WindowView* Open(const std::string& className, const std::string& layout,
                        int width = CW_USEDEFAULT, int height = CW_USEDEFAULT) {
    window_ = std::make_unique<test::TestWindow>(className, layout);
    if (window_->Create(nullptr, "视图 Test", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, width,
                        height) == nullptr) {
      return nullptr;
    }
    window_->CenterWindow();
    auto* view = dynamic_cast<Win32WindowView*>(window_->GetView());
    if (view != nullptr) {
      KitLoop::Instance().RunUntil([view] { return view->PaintCount() > 0; });
    }
    return view;
  }

  // Runs the window probe (another process) while this thread's loop serves the windows.
  static std::pair<int, std::string> RunProbe(const std::vector<std::string>& arguments) {
    // The flag is set before the wake-up is posted: the loop below checks it when woken, so the
    // wake-up cannot come before what it announces.
    std::atomic<bool> finished{false};
    auto probe = std::async(std::launch::async, [arguments, &finished] {
      std::vector<std::string> argv{test::HostPath::FromLinux(TELVANE_WINDOW_PROBE)};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      std::string output;
      const int code = test::ChildProcess::Run(argv, &output);
      finished = true;
      KitLoop::Instance().PostTask([] {});  // wakes the loop below
      return std::make_pair(code, output);
    });
    KitLoop::Instance().RunUntil([&finished] { return finished.load(); });
    return probe.get();
  }

  bool HasEvent(const std::string& event) const {
    return std::find(window_->events.begin(), window_->events.end(), event) !=
           window_->events.end();
  }

  test::TempDir dir_;
  std::string zip_;
  std::unique_ptr<test::TestWindow> window_;
};

TEST_F(Win32ViewTest, TheShownWindowOfAClassIsWhatAnotherProcessFindsAndItGetsTheCopyData) {
  Win32WindowView* view = Open("TelvaneViewTestProbe", "test.xml");
  ASSERT_NE(view, nullptr);
  const ::HWND found = FindWindowW(L"TelvaneViewTestProbe", nullptr);
  EXPECT_EQ(found, view->NativeWindow());
  EXPECT_TRUE(IsWindowVisible(found));
  EXPECT_EQ(CountWindowsOfClass(L"TelvaneViewTestProbe"), 1) << "a hidden channel window beside it";
  EXPECT_EQ(WideText(found), L"视图 Test");

  const auto [code, output] = RunProbe({"TelvaneViewTestProbe", "copydata", "7", "9", "hello"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_THAT(output, ::testing::HasSubstr("answer 45"));
  EXPECT_THAT(window_->copyData, ::testing::ElementsAre("hello"));
  EXPECT_THAT(window_->copyDataWParam, ::testing::ElementsAre(7u));
  EXPECT_THAT(window_->copyDataId, ::testing::ElementsAre(9u));

  // A second start's request to come forward reaches the window through the same class.
  const auto [foregroundCode, foregroundOutput] = RunProbe({"TelvaneViewTestProbe", "foreground"});
  EXPECT_EQ(foregroundCode, 0) << foregroundOutput;
  EXPECT_THAT(foregroundOutput, ::testing::HasSubstr("answer 1"));

  window_->DestroyWindow();
  EXPECT_EQ(FindWindowW(L"TelvaneViewTestProbe", nullptr), nullptr);
}

TEST_F(Win32ViewTest, TheDefaultSkinsSetupPageIsDrawnAndSavedAsAPicture) {
  const std::string skin =
      test::HostPath::FromLinux(std::string(TELVANE_LINUX_BUILD_DIR) + "/skins/default/skin.zip");
  ASSERT_TRUE(std::filesystem::exists(skin)) << skin << " (the Linux build packs it)";
  CPaintManagerUI::SetResourceZip(skin, true);
  ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("resources.xml"));
  Win32WindowView* view = Open("TelvaneViewTestSetup", "mainwnd.xml", 900, 600);
  ASSERT_NE(view, nullptr);
  EXPECT_GT(view->PaintCount(), 0u);

  const std::filesystem::path folder =
      test::HostPath::FromLinux(std::string(TELVANE_BINARY_DIR) + "/artifacts/kit");
  std::filesystem::create_directories(folder);
  const std::filesystem::path picture = folder / "setup-page.png";
  std::filesystem::remove(picture);
  bool saved = false;
  const int colours = test::WindowPicture::Save(view->NativeWindow(), picture.wstring(), saved);
  EXPECT_TRUE(saved);
  EXPECT_GT(std::filesystem::file_size(picture), 1000u);
  // The skin's background, images and anti-aliased text: far more than a plain fill.
  EXPECT_GT(colours, 50);
}

TEST_F(Win32ViewTest, APressAndReleaseOnAButtonIsAClickForTheModel) {
  Win32WindowView* view = Open("TelvaneViewTestClick", "test.xml");
  ASSERT_NE(view, nullptr);
  const ::HWND hwnd = view->NativeWindow();
  // Released outside the button: no click.
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 60));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(250, 180));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 60));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(45, 65));
  KitLoop::Instance().RunUntil([this] { return HasEvent("click:btn"); });
  EXPECT_EQ(std::count(window_->events.begin(), window_->events.end(), "click:btn"), 1);
}

TEST_F(Win32ViewTest, TheNativeEditFieldAndTheEditControlKeepTheSameText) {
  Win32WindowView* view = Open("TelvaneViewTestEdit", "test.xml");
  ASSERT_NE(view, nullptr);
  const ::HWND field = FindWindowExW(view->NativeWindow(), nullptr, L"EDIT", nullptr);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(IsWindowVisible(field));
  EXPECT_EQ(WideText(field), L"abc");

  auto* edit = window_->GetPaintManager()->FindControl<CEditUI>("edit");
  ASSERT_NE(edit, nullptr);
  edit->SetText("C:\\游戏");
  KitLoop::Instance().RunUntil([field] { return WideText(field) == L"C:\\游戏"; });

  SetWindowTextW(field, L"D:\\新目录");
  EXPECT_EQ(edit->GetText(), "D:\\新目录");
  EXPECT_TRUE(HasEvent("textchanged:edit"));
}

// The native field draws in the edit control's skin colours, not the system's white: its blank
// part is the skin's background (a picture is kept for a person to look at).
TEST_F(Win32ViewTest, TheNativeEditFieldIsDrawnInTheSkinsColours) {
  Win32WindowView* view = Open("TelvaneViewTestEditColour", "coloured-edit.xml");
  ASSERT_NE(view, nullptr);
  const ::HWND field = FindWindowExW(view->NativeWindow(), nullptr, L"EDIT", nullptr);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(IsWindowVisible(field));
  RedrawWindow(field, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  ::RECT r{};
  GetClientRect(field, &r);
  const ::HDC dc = GetDC(field);
  // Right of the short text, in the middle of the line.
  const ::COLORREF blank = GetPixel(dc, r.right - 4, (r.top + r.bottom) / 2);
  ReleaseDC(field, dc);
  EXPECT_EQ(blank, RGB(0x20, 0x30, 0x40)) << std::hex << blank;

  const std::filesystem::path folder =
      test::HostPath::FromLinux(std::string(TELVANE_BINARY_DIR) + "/artifacts/kit");
  std::filesystem::create_directories(folder);
  bool saved = false;
  test::WindowPicture::Save(view->NativeWindow(), (folder / "coloured-edit.png").wstring(), saved);
  EXPECT_TRUE(saved);
}

::HHOOK g_hook = nullptr;
::HWND g_box = nullptr;
bool g_workRanInsideTheBox = false;
::HWND g_boxOwner = nullptr;

::LRESULT CALLBACK WatchForTheBox(int code, ::WPARAM wParam, ::LPARAM lParam) {
  if (code == HCBT_ACTIVATE && g_box == nullptr) {
    wchar_t className[16] = {};
    GetClassNameW(reinterpret_cast<::HWND>(wParam), className, 16);
    if (std::wstring(className) == L"#32770") {
      g_box = reinterpret_cast<::HWND>(wParam);
      // Pressed by the kit's own work, which must run while the system's box is open.
      KitLoop::Instance().PostTask([] {
        g_workRanInsideTheBox = IsWindow(g_box) != FALSE;
        g_boxOwner = GetWindow(g_box, GW_OWNER);
        PostMessageW(g_box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                     reinterpret_cast<::LPARAM>(GetDlgItem(g_box, IDYES)));
      });
    }
  }
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

TEST_F(Win32ViewTest, TheSystemMessageBoxAnswersWithTheButtonPressedWhileTheKitKeepsWorking) {
  Win32WindowView* view = Open("TelvaneViewTestBox", "test.xml");
  ASSERT_NE(view, nullptr);
  g_hook = SetWindowsHookExW(WH_CBT, &WatchForTheBox, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_hook, nullptr);
  // No is the default button: Yes comes only from the press.
  const int answer = CMessageBoxUI::Show(window_->GetHWND(), "继续吗?", "Telvane",
                                         MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
  UnhookWindowsHookEx(g_hook);
  EXPECT_EQ(answer, IDYES);
  EXPECT_TRUE(g_workRanInsideTheBox);
  EXPECT_EQ(g_boxOwner, view->NativeWindow());
  EXPECT_TRUE(window_->IsWindowEnabled());
  EXPECT_TRUE(IsWindowEnabled(view->NativeWindow()));
}

}  // namespace
}  // namespace telvane
