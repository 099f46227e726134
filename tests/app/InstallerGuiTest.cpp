// The installer's real window on a private X display: the agreement ticked, the folder typed and
// install clicked with xdotool, the progress page seen moving (an archive is held back at the
// server until then) and the finish page seen, then the client started and the installer ended;
// screenshots are kept under the build tree (artifacts/installer).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/support/CompletionChecks.h"
#include "tests/app/support/InstallerWorld.h"
#include "tests/support/ChildProcess.h"
#include "tests/ui/kit/support/XvfbDisplay.h"

namespace telvane::test {
namespace {

namespace fs = std::filesystem;

XvfbDisplay* g_display = nullptr;

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // No accessibility bus on the private display: GTK would try to reach one over D-Bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    g_display = new XvfbDisplay();
  }
  void TearDown() override {
    InstallerWorld::Shutdown();
    delete g_display;
    g_display = nullptr;
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

std::string Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  ChildProcess::Run(argv, &out);
  return out;
}

std::string Screenshot(const std::string& name) {
  const fs::path dir = fs::path(TELVANE_ARTIFACTS_DIR);
  fs::create_directories(dir);
  const std::string file = (dir / name).string();
  ChildProcess::Run({"import", "-window", "root", file});
  return file;
}

// "x y" of a "step N ok x y" line.
std::pair<std::string, std::string> Point(const std::string& line) {
  std::istringstream in(line);
  std::string step, number, ok, x, y;
  in >> step >> number >> ok >> x >> y;
  return {x, y};
}

void ClickAt(const std::pair<std::string, std::string>& point) {
  Xdotool({"mousemove", "--sync", point.first, point.second, "click", "1"});
}

TEST(InstallerGuiTest, AgreeTypeFolderInstallAndFinish) {
  ASSERT_TRUE(g_display != nullptr && g_display->ok())
      << (g_display != nullptr ? g_display->error() : "no display");
  InstallerWorld& world = InstallerWorld::Get();
  ASSERT_TRUE(world.ok()) << world.error();
  const InstallerWorld::Sandbox box = world.NewSandbox();
  unsetenv("TELVANE_HEADLESS");
  // The largest archive is held back at the server until the driver has seen the bar move: the
  // install cannot pass the progress page before that. A new fault plan releases it.
  ASSERT_TRUE(world.server().SetFaults(R"({")" + world.ArchivePath("data/big.bin") +
                                       R"(": {"stall_after": 1000}})"));

  const std::string defaultDir = (box.systemRoot / "opt" / "Telvane").string();
  const std::string typed = defaultDir + "/Apps";
  ChildProcess driver;
  ASSERT_TRUE(driver.Start({InstallerWorld::DriverProgram(), "painted", "screen:agreeOption",
                            "screen:customToggle", "selected:agreeOption:1", "shown:dirEdit",
                            "screen-end:dirEdit", "text-is:dirEdit:" + typed,
                            "screen:installBtn", "page:1", "bar-above:0"},
                           true));
  std::vector<std::string> lines;
  std::string line;
  std::string window;
  bool finishShown = false;
  while (driver.ReadLine(line, std::chrono::minutes(2))) {
    if (line == "page 2 shown") {
      // The finish page shows until the client has been started and the installer ends: the
      // picture is taken if the window is still there.
      finishShown = true;
      Screenshot("installer-finish.png");
      continue;
    }
    if (line.rfind("step ", 0) != 0) continue;
    lines.push_back(line);
    if (line.find(" ok") == std::string::npos) break;
    const std::size_t step = lines.size();
    if (step == 1) {
      const std::string found = Xdotool({"search", "--sync", "--onlyvisible", "--name", "安装向导"});
      window = found.substr(0, found.find('\n'));
    } else if (step == 3) {
      ClickAt(Point(lines[1]));  // the agreement
      ClickAt(Point(lines[2]));  // the options panel with the folder field
    } else if (step == 6) {
      // No window manager hands out the keyboard here: give the window the input focus first.
      Xdotool({"windowfocus", "--sync", window});
      ClickAt(Point(line));
      Xdotool({"type", "--delay", "20", "/Apps"});
    } else if (step == 8) {
      Screenshot("installer-setup.png");
      ClickAt(Point(line));
    } else if (step == 10) {
      Screenshot("installer-progress.png");
      EXPECT_TRUE(world.server().SetFaults("{}"));  // releases the held-back archive
    }
  }
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_EQ(lines.size(), 10u) << all;
  EXPECT_TRUE(finishShown) << all;
  const int status = driver.Terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << all;
  EXPECT_EQ(world.CompareInstall(fs::path(typed) / "vorta"), std::vector<std::string>{}) << all;
  EXPECT_GT(fs::file_size(fs::path(TELVANE_ARTIFACTS_DIR) / "installer-progress.png"), 10000u);
  // The client was started in the folder the user typed.
  ASSERT_TRUE(WaitForFile(box.clientRecord, 30000));
  const std::string record = ReadFileText(box.clientRecord).value_or("");
  EXPECT_EQ(record.substr(0, record.find('\n')), (fs::path(typed) / "vorta").string()) << record;
}

// A second start brings the first installer's window to the front (it takes the input focus from
// another window) and ends with 0; the first goes on undisturbed.
TEST(InstallerGuiTest, SecondStartBringsTheFirstWindowForward) {
  ASSERT_TRUE(g_display != nullptr && g_display->ok());
  InstallerWorld& world = InstallerWorld::Get();
  ASSERT_TRUE(world.ok()) << world.error();
  const InstallerWorld::Sandbox box = world.NewSandbox();
  unsetenv("TELVANE_HEADLESS");
  const fs::path go = box.root / "go";
  ChildProcess first;
  ASSERT_TRUE(first.Start({InstallerWorld::DriverProgram(), "painted", "wait-file:" + go.string(),
                           "page:0", "close"},
                          true));
  std::string line;
  while (first.ReadLine(line, std::chrono::minutes(1)) && line.rfind("step 1", 0) != 0) {
  }
  ASSERT_EQ(line, "step 1 ok");
  std::string found = Xdotool({"search", "--sync", "--onlyvisible", "--name", "安装向导"});
  const std::string installer = found.substr(0, found.find('\n'));

  // Another window takes the focus.
  ChildProcess other;
  ASSERT_TRUE(other.Start({"xclock"}, false));
  found = Xdotool({"search", "--sync", "--onlyvisible", "--class", "xclock"});
  const std::string clock = found.substr(0, found.find('\n'));
  Xdotool({"windowfocus", "--sync", clock});
  auto focused = [] {
    const std::string id = Xdotool({"getwindowfocus"});
    return id.substr(0, id.find('\n'));
  };
  ASSERT_EQ(focused(), clock);

  std::string output;
  EXPECT_EQ(ChildProcess::Run({InstallerWorld::SetupProgram()}, &output, true), 0) << output;
  // The first window handled the request before the second start ended; its view gets there
  // a moment later.
  bool forward = false;
  for (int i = 0; i < 250 && !forward; ++i) {
    forward = focused() == installer;
    if (!forward) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(forward) << "focus on " << focused() << ", installer " << installer;

  std::ofstream(go) << "go";
  std::vector<std::string> lines;
  while (first.ReadLine(line, std::chrono::minutes(1))) {
    if (line.rfind("step ", 0) == 0) lines.push_back(line);
  }
  const int status = first.Terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(lines.size(), 3u);
  other.Terminate();
}

}  // namespace
}  // namespace telvane::test
