// The default skin's windows on a real X display (a private Xvfb): the window appears with the
// layout's size where the model put it, xdotool's clicks and typing reach the model, the dialogs
// open over it modally, and screenshots are kept under the build tree.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/ui/kit/support/TestWindow.h"
#include "tests/ui/kit/support/XvfbDisplay.h"
#include "ui/CMsgWnd.h"
#include "ui/CNetErrWnd.h"
#include "ui/kit/CButtonUI.h"
#include "ui/kit/CEditUI.h"
#include "ui/kit/CFolderChooserUI.h"
#include "ui/kit/COptionUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CProgressUI.h"
#include "ui/kit/CResourceManager.h"
#include "ui/kit/CTabLayoutUI.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/KitView.h"

namespace telvane {
namespace {

test::XvfbDisplay* g_display = nullptr;

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    unsetenv("TELVANE_HEADLESS");
    // No accessibility bus on the private display: GTK would try to reach one over D-Bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    g_display = new test::XvfbDisplay();
  }
  void TearDown() override {
    delete g_display;
    g_display = nullptr;
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

std::string Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  test::ChildProcess::Run(argv, &out);
  return out;
}

std::string Screenshot(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(TELVANE_ARTIFACTS_DIR);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / name).string();
  test::ChildProcess::Run({"import", "-window", "root", file});
  return file;
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_display != nullptr && g_display->ok())
        << (g_display != nullptr ? g_display->error() : "no display");
    ASSERT_FALSE(CPaintManagerUI::IsHeadless());
    CPaintManagerUI::SetResourceType(UILIB_ZIP);
    CPaintManagerUI::SetResourceZip(TELVANE_DEFAULT_SKIN_ZIP, true);
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("resources.xml"));
    main_ = std::make_unique<test::TestWindow>("GuiTestMain", "mainwnd.xml");
    ASSERT_NE(main_->Create(nullptr, "Telvane GUI Test", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0,
                            0, 900, 600),
              nullptr);
    main_->CenterWindow();
    main_->ShowWindow(true, true);
    // A heartbeat, so waits below can notice their deadline even when nothing else happens.
    main_->SetTimer(999, 250);
    ASSERT_TRUE(RunUntil([this] { return main_->GetView()->PaintCount() > 0; }));
  }
  void TearDown() override {
    main_.reset();
    KitLoop::Instance().PumpPending();
  }

  // Runs the loop until done() or 20 seconds pass.
  static bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    KitLoop::Instance().RunUntil(
        [&] { return done() || std::chrono::steady_clock::now() > deadline; });
    return done();
  }

  // Runs work on a helper thread while this (UI) thread keeps handling messages.
  static void WhileLooping(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
      work();
      done = true;
      CPaintManagerUI::PostToUIThread([] {});
    });
    KitLoop::Instance().RunUntil([&] { return done.load(); });
    helper.join();
  }

  // Screen point at the centre of a control of a window.
  static std::pair<int, int> CentreOf(CWindowWnd* window, const std::string& name) {
    CControlUI* control = window->GetPaintManager()->FindControl(name);
    EXPECT_NE(control, nullptr) << name;
    if (control == nullptr) return {0, 0};
    const UIRect& r = control->GetPos();
    return {window->GetWindowRect().left + (r.left + r.right) / 2,
            window->GetWindowRect().top + (r.top + r.bottom) / 2};
  }

  static void ClickAt(std::pair<int, int> point) {
    Xdotool({"mousemove", "--sync", std::to_string(point.first), std::to_string(point.second),
             "click", "1"});
  }

  bool HasEvent(const std::string& event) const {
    return std::find(main_->events.begin(), main_->events.end(), event) != main_->events.end();
  }

  std::unique_ptr<test::TestWindow> main_;
};

// "Position: 190,100 (screen: 0)" and "Geometry: 900x600" of the window with this exact title.
struct Geometry {
  int x = -1, y = -1, w = -1, h = -1;
};
Geometry FindWindowGeometry(const std::string& title) {
  const std::string id =
      Xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
  Geometry g;
  std::smatch m;
  const std::string info = Xdotool({"getwindowgeometry", id.substr(0, id.find('\n'))});
  if (std::regex_search(info, m, std::regex("Position: (-?\\d+),(-?\\d+)"))) {
    g.x = std::stoi(m[1]);
    g.y = std::stoi(m[2]);
  }
  if (std::regex_search(info, m, std::regex("Geometry: (\\d+)x(\\d+)"))) {
    g.w = std::stoi(m[1]);
    g.h = std::stoi(m[2]);
  }
  return g;
}

TEST_F(GuiTest, MainWindowAppearsCentredAtItsSizeAndTakesClicksAndTyping) {
  Geometry g;
  WhileLooping([&] { g = FindWindowGeometry("Telvane GUI Test"); });
  EXPECT_EQ(g.w, 900);
  EXPECT_EQ(g.h, 600);
  EXPECT_EQ(g.x, main_->GetWindowRect().left);
  EXPECT_EQ(g.y, main_->GetWindowRect().top);
  EXPECT_EQ(main_->GetWindowRect().left, (1280 - 900) / 2);

  // A click on the disabled install button is dropped; the agreement option's click, handled
  // after it, selects the option.
  auto* install = main_->GetPaintManager()->FindControl<CButtonUI>("installBtn");
  ASSERT_FALSE(install->IsEnabled());
  auto* agree = main_->GetPaintManager()->FindControl<COptionUI>("agreeOption");
  ASSERT_NE(agree, nullptr);
  WhileLooping([&] {
    ClickAt(CentreOf(main_.get(), "installBtn"));
    ClickAt(CentreOf(main_.get(), "agreeOption"));
  });
  ASSERT_TRUE(RunUntil([&] { return HasEvent("selectchanged:agreeOption"); }));
  EXPECT_TRUE(agree->IsSelected());
  EXPECT_TRUE(HasEvent("click:agreeOption"));
  EXPECT_FALSE(HasEvent("click:installBtn"));

  // Once enabled, the install button takes the click.
  install->SetEnabled(true);
  WhileLooping([&] { ClickAt(CentreOf(main_.get(), "installBtn")); });
  ASSERT_TRUE(RunUntil([&] { return HasEvent("click:installBtn"); }));

  // The directory field: shown with its panel, clicked near its right end (the native field
  // must cover the whole control) and typed into.
  main_->GetPaintManager()->FindControl("customPanel")->SetVisible(true);
  auto* edit = main_->GetPaintManager()->FindControl<CEditUI>("dirEdit");
  const std::string before = edit->GetText();
  // The native field is placed by the view after the change; let two frames pass.
  const unsigned shownAt = main_->GetView()->PaintCount();
  ASSERT_TRUE(RunUntil([&] { return main_->GetView()->PaintCount() >= shownAt + 2; }));
  const UIRect r = edit->GetPos();
  const std::pair<int, int> endOfField{main_->GetWindowRect().left + r.right - 8,
                                       main_->GetWindowRect().top + (r.top + r.bottom) / 2};
  WhileLooping([&] {
    // No window manager hands out the keyboard here: give the window the input focus first.
    const std::string found =
        Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Telvane GUI Test$"});
    Xdotool({"windowfocus", "--sync", found.substr(0, found.find('\n'))});
    ClickAt(endOfField);
    Xdotool({"type", "--delay", "20", "/Apps"});
  });
  ASSERT_TRUE(RunUntil([&] { return edit->GetText() == before + "/Apps"; })) << edit->GetText();
  EXPECT_TRUE(HasEvent("textchanged:dirEdit"));

  const unsigned painted = main_->GetView()->PaintCount();
  RunUntil([&] { return main_->GetView()->PaintCount() > painted; });
  std::string shot;
  WhileLooping([&] { shot = Screenshot("main-setup.png"); });
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);

  // The other pages.
  auto* tabs = main_->GetPaintManager()->FindControl<CTabLayoutUI>("tabPages");
  ASSERT_NE(tabs, nullptr);
  tabs->SelectItem(1);
  main_->GetPaintManager()->FindControl<CProgressUI>("progressBar")->SetValue(62);
  main_->GetPaintManager()->FindControl("statusText")->SetText("62.00%");
  const unsigned paintedProgress = main_->GetView()->PaintCount();
  RunUntil([&] { return main_->GetView()->PaintCount() > paintedProgress; });
  WhileLooping([&] { Screenshot("main-progress.png"); });
  tabs->SelectItem(2);
  main_->events.clear();
  const unsigned paintedFinish = main_->GetView()->PaintCount();
  RunUntil([&] { return main_->GetView()->PaintCount() > paintedFinish; });
  WhileLooping([&] {
    Screenshot("main-finish.png");
    ClickAt(CentreOf(main_.get(), "startBtn"));
  });
  ASSERT_TRUE(RunUntil([&] { return HasEvent("click:startBtn"); }));
}

// UI thread: the folder an open chooser dialog of this process shows, or empty while there is
// none (or it has not taken its folder yet); with cancel, the dialog is answered "cancel".
std::string ChooserFolder(bool cancel) {
  std::string shown;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      continue;
    }
    if (gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(item->data))) {
      shown = folder;
      g_free(folder);
    }
    if (cancel) gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
  }
  g_list_free(windows);
  return shown;
}

// The chooser opens on the folder it is given, or on the nearest existing parent of a folder that
// does not exist (not on the recently used files).
TEST_F(GuiTest, FolderChooserOpensOnTheGivenFolderOrItsNearestExistingParent) {
  test::TempDir dir;
  const std::filesystem::path games = std::filesystem::canonical(dir.path()) / "games";
  std::filesystem::create_directories(games / "vorta");
  const struct {
    std::string start;
    std::string shown;
  } cases[] = {
      {(games / "vorta").string(), (games / "vorta").string()},
      {(games / "vorta").string() + "/", (games / "vorta").string()},
      {(games / "missing" / "deeper").string(), games.string()},
  };
  for (const auto& c : cases) {
    std::string shown;
    std::atomic<bool> answered{false};
    std::atomic<bool> finished{false};
    // Looks from a helper thread until the dialog shows its folder (at most 15 s, within the
    // loop's own limit below), then cancels it.
    std::thread helper([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (!answered && std::chrono::steady_clock::now() < deadline) {
        CPaintManagerUI::InvokeOnUIThread([&] {
          shown = ChooserFolder(false);
          if (shown == c.shown) {
            ChooserFolder(true);
            answered = true;
          }
        });
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!answered) CPaintManagerUI::InvokeOnUIThread([] { ChooserFolder(true); });
      finished = true;
      CPaintManagerUI::PostToUIThread([] {});
    });
    std::string path = "unchanged";
    EXPECT_FALSE(CFolderChooserUI::Browse(main_->GetHWND(), "Chooser Test", c.start, path));
    RunUntil([&] { return finished.load(); });
    helper.join();
    EXPECT_EQ(shown, c.shown) << c.start;
    EXPECT_EQ(path, "unchanged");
    EXPECT_TRUE(main_->IsWindowEnabled());
  }
}

struct DialogCase {
  const char* title;
  const char* screenshot;
  std::function<int(HWND)> show;
};

TEST_F(GuiTest, DialogsOpenOverTheMainWindowAndTheirButtonIsClickedForReal) {
  const DialogCase cases[] = {
      {"Telvane 提示", "message-dialog.png",
       [](HWND parent) { return ShowMessageDialog(parent, "", ""); }},
      {"Telvane 网络错误", "network-error-dialog.png",
       [](HWND parent) { return ShowNetErrDialog(parent, "", ""); }},
  };
  for (const auto& c : cases) {
    main_->events.clear();
    Geometry g;
    std::atomic<bool> clicked{false};
    const auto mainPoint = CentreOf(main_.get(), "agreeOption");
    std::thread helper([&] {
      g = FindWindowGeometry(c.title);
      // The owner takes no input while the dialog is open.
      ClickAt(mainPoint);
      Screenshot(c.screenshot);
      // OK sits at (292,184) size 110 x 36 in both layouts.
      ClickAt({g.x + 292 + 55, g.y + 184 + 18});
      clicked = true;
    });
    const int result = c.show(main_->GetHWND());
    helper.join();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, 1) << c.title;
    EXPECT_EQ(g.w, 420) << c.title;
    EXPECT_EQ(g.h, 240) << c.title;
    // Centred over the owner.
    EXPECT_EQ(g.x, main_->GetWindowRect().left + (900 - 420) / 2) << c.title;
    EXPECT_EQ(g.y, main_->GetWindowRect().top + (600 - 240) / 2) << c.title;
    KitLoop::Instance().PumpPending();
    EXPECT_TRUE(main_->events.empty()) << c.title;
    EXPECT_TRUE(main_->IsWindowEnabled());
  }
}

}  // namespace
}  // namespace telvane
