// The Windows installer's real window on Wine's desktop (the test run's virtual display), driven
// like a user would: the agreement ticked and install clicked with mouse input on the window, the
// progress page seen moving (an archive is held back at the server until then) and the finish
// page seen; a second start bringing the first window forward; a running client's window asked
// to exit when the installer starts. Pictures of the pages are kept under the build tree
// (artifacts/installer-windows). The installer runs inside the script driver, which reports
// where the controls are and what the window shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/support/CompletionChecks.h"
#include "tests/app/support/InstallerWorld.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/ui/kit/support/win32/WindowPicture.h"

namespace telvane::test {
namespace {

namespace fs = std::filesystem;

class WorldEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { InstallerWorld::Shutdown(); }
};
const auto* const kWorldEnvironment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

// The screen point of a "step N ok x y" line.
::POINT Point(const std::string& line) {
  std::istringstream in(line);
  std::string step, number, ok;
  ::POINT point{};
  in >> step >> number >> ok >> point.x >> point.y;
  return point;
}

// The top-level window of the process under a screen point, once it is there (up to 10 s).
::HWND WindowAt(::POINT point, int pid) {
  for (int i = 0; i < 500; ++i) {
    const ::HWND hit = WindowFromPoint(point);
    const ::HWND root = hit != nullptr ? GetAncestor(hit, GA_ROOT) : nullptr;
    ::DWORD owner = 0;
    if (root != nullptr) GetWindowThreadProcessId(root, &owner);
    if (root != nullptr && static_cast<int>(owner) == pid) return root;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// A press and release of the left button at a screen point, as the window receives them.
void ClickAt(::HWND window, ::POINT point) {
  ScreenToClient(window, &point);
  const ::LPARAM at = MAKELPARAM(point.x, point.y);
  PostMessageW(window, WM_MOUSEMOVE, 0, at);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
}

fs::path Picture(::HWND window, const std::string& name) {
  const fs::path dir = fs::path(TELVANE_ARTIFACTS_DIR);
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path file = dir / name;
  bool saved = false;
  const int colours = WindowPicture::Save(window, file.wstring(), saved);
  // The skin's background, images and text: far more than a plain fill.
  EXPECT_TRUE(saved) << name;
  EXPECT_GT(colours, 50) << name;
  return file;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

class InstallerWin32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world().ok()) << world().error();
    box_ = world().NewSandbox();
    // The window is drawn: this run has a display.
    ASSERT_TRUE(EnvironmentVariable::Remove("TELVANE_HEADLESS"));
  }
  static InstallerWorld& world() { return InstallerWorld::Get(); }

  InstallerWorld::Sandbox box_;
};

TEST_F(InstallerWin32WindowTest, AgreeInstallAndFinishWithTheMouse) {
  // The largest archive is held back at the server until the bar has been seen moving.
  ASSERT_TRUE(world().server().SetFaults(R"({")" + world().ArchivePath("data/big.bin") +
                                         R"(": {"stall_after": 1000}})"));
  ChildProcess driver;
  ASSERT_TRUE(driver.Start({InstallerWorld::DriverProgram(), "painted", "screen:agreeOption",
                            "selected:agreeOption:1", "screen:installBtn", "page:1",
                            "bar-above:0"},
                           true));
  std::vector<std::string> lines;
  std::string line;
  ::HWND window = nullptr;
  bool finishShown = false;
  while (driver.ReadLine(line, std::chrono::minutes(2))) {
    if (line == "page 2 shown") {
      // The finish page shows until the client has been started and the installer ends: the
      // picture is taken if the window is still there.
      finishShown = true;
      if (IsWindow(window)) {
        bool saved = false;
        WindowPicture::Save(window, (fs::path(TELVANE_ARTIFACTS_DIR) / "installer-finish.png")
                                        .wstring(), saved);
      }
      continue;
    }
    if (line.rfind("step ", 0) != 0) continue;
    lines.push_back(line);
    if (line.find(" ok") == std::string::npos) break;
    const std::size_t step = lines.size();
    if (step == 2) {
      window = WindowAt(Point(line), driver.pid());
      ASSERT_NE(window, nullptr) << Joined(lines);
      ClickAt(window, Point(line));  // the agreement
    } else if (step == 4) {
      Picture(window, "installer-setup.png");
      ClickAt(window, Point(line));  // install
    } else if (step == 6) {
      Picture(window, "installer-progress.png");
      EXPECT_TRUE(world().server().SetFaults("{}"));  // releases the held-back archive
    }
  }
  EXPECT_EQ(lines.size(), 6u) << Joined(lines);
  EXPECT_TRUE(finishShown) << Joined(lines);
  EXPECT_EQ(driver.Wait(), 0) << Joined(lines);
  EXPECT_EQ(world().CompareInstall(box_.installDir), std::vector<std::string>{})
      << Joined(lines);
  // The client was started in the install folder.
  ASSERT_TRUE(WaitForFile(box_.clientRecord, 30000));
  const std::string record = ReadFileText(box_.clientRecord).value_or("");
  EXPECT_TRUE(fs::equivalent(record.substr(0, record.find('\n')), box_.installDir)) << record;
}

// A window of this test's own that holds the foreground.
class OtherWindow {
 public:
  OtherWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TelvaneTestOtherWindow";
    RegisterClassW(&windowClass);
    hwnd_ = CreateWindowExW(0, windowClass.lpszClassName, L"other", WS_OVERLAPPEDWINDOW, 0, 0,
                            200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    Pump();
  }
  ~OtherWindow() { DestroyWindow(hwnd_); }
  ::HWND hwnd() const { return hwnd_; }
  static void Pump() {
    ::MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

 private:
  ::HWND hwnd_ = nullptr;
};

// Waits (up to 5 s) until the foreground window is `window`.
bool BecomesForeground(::HWND window) {
  for (int i = 0; i < 250; ++i) {
    OtherWindow::Pump();
    if (GetForegroundWindow() == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(InstallerWin32WindowTest, SecondStartBringsTheFirstWindowForward) {
  ChildProcess first;
  ASSERT_TRUE(first.Start({InstallerWorld::DriverProgram(), "painted", "screen:agreeOption",
                           "screen:closebtn"},
                          true));
  std::string line;
  std::vector<std::string> lines;
  while (lines.size() < 3 && first.ReadLine(line, std::chrono::minutes(1))) {
    if (line.rfind("step ", 0) != 0) continue;
    lines.push_back(line);
    if (line.find(" ok") == std::string::npos) break;
  }
  ASSERT_EQ(lines.size(), 3u) << Joined(lines);
  const ::HWND installer = WindowAt(Point(lines[1]), first.pid());
  ASSERT_NE(installer, nullptr) << Joined(lines);

  OtherWindow other;
  ASSERT_TRUE(BecomesForeground(other.hwnd()));
  std::string output;
  EXPECT_EQ(ChildProcess::Run({InstallerWorld::SetupProgram()}, &output, true), 0) << output;
  EXPECT_TRUE(BecomesForeground(installer)) << "foreground is " << GetForegroundWindow();

  // The first goes on undisturbed: its close button ends it with 0.
  ClickAt(installer, Point(lines[2]));
  EXPECT_EQ(first.Wait(), 0) << Joined(lines);
}

// A running client's window gets the exit request when the installer's window starts, through the
// system's window messages, and ends.
TEST_F(InstallerWin32WindowTest, RunningClientGetsTheExitRequestAndEnds) {
  // Started by the test, the stand-in runs as a client with a window, not as the package's
  // recording client.
  const char* const recordVariable = "TELVANE_CLIENT_RECORD";
  const std::string record =
      std::getenv(recordVariable) != nullptr ? std::getenv(recordVariable) : "";
  ASSERT_TRUE(EnvironmentVariable::Remove(recordVariable));
  ChildProcess client;
  const bool started = client.Start({TELVANE_STAND_IN_CLIENT}, true);
  ASSERT_TRUE(EnvironmentVariable::Set(recordVariable, record));
  ASSERT_TRUE(started);
  std::string line;
  ASSERT_TRUE(client.ReadLine(line, std::chrono::minutes(1)));
  ASSERT_EQ(line, "ready");

  ChildProcess driver;
  ASSERT_TRUE(driver.Start({InstallerWorld::DriverProgram(), "painted", "close"}, true));
  ASSERT_TRUE(client.ReadLine(line, std::chrono::minutes(1)));
  EXPECT_EQ(line, R"(request 1 0 19 {"callname":"exit"})");
  EXPECT_EQ(client.Wait(), 0);
  EXPECT_EQ(driver.Wait(), 0);
}

}  // namespace
}  // namespace telvane::test
