// Windows found and reached from another process by class name: a real second process (the
// probe) finds the window, sends a copy-data message and gets the handler's answer. Also the
// channel's own safety: a private socket folder made without the process umask, a silent peer
// that cannot hold up closing, and callers of a hung owner that end at their time limit.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/WindowChannel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/ui/kit/support/SkinZip.h"
#include "tests/ui/kit/support/TestWindow.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/TopLevelWindow.h"

// Counts the calls of umask in this process (the process mask is shared by every thread, so the
// channel must never change it), then does what the C library does.
std::atomic<int> g_umaskCalls{0};
extern "C" mode_t umask(mode_t mask) noexcept {
  g_umaskCalls.fetch_add(1);
  using Umask = mode_t (*)(mode_t);
  static const Umask real = reinterpret_cast<Umask>(dlsym(RTLD_NEXT, "umask"));
  return real(mask);
}

namespace telvane {
namespace {

namespace fs = std::filesystem;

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

  // The one window socket under the test's runtime folder; empty when there is none.
  fs::path SocketFile() const {
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.is_socket()) return entry.path();
    }
    return fs::path();
  }

  // A peer connected to the window's socket that has sent `bytes` and then says nothing; returns
  // once the server has read them (the socket's unread count drops to 0), so it is being served.
  int SilentPeer(const std::string& bytes) {
    const fs::path socketFile = SocketFile();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketFile.c_str(), sizeof(addr.sun_path) - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    for (int unread = 1; unread > 0;) {
      if (ioctl(fd, SIOCOUTQ, &unread) != 0) break;
      std::this_thread::yield();
    }
    return fd;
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

// The socket sits in a folder of its own with mode 0700, whatever the umask, and opening it never
// changes the process umask (other threads may be creating files meanwhile).
TEST_F(WindowChannelTest, SocketIsPrivateWithoutTouchingTheUmask) {
  window_.reset();
  // The most open mask a process can have, and one that would leave the owner no rights.
  for (const mode_t mask : {mode_t{0}, mode_t{0777}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const mode_t saved = ::umask(mask);
    const int before = g_umaskCalls.load();
    test::TestWindow window(className_, "w.xml");
    const HWND created = window.Create(nullptr, "Channel", WS_OVERLAPPEDWINDOW, 0);
    const int during = g_umaskCalls.load() - before;
    ::umask(saved);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(during, 0);

    const fs::path socketFile = SocketFile();
    ASSERT_FALSE(socketFile.empty());
    const fs::path folder = socketFile.parent_path();
    ASSERT_NE(folder, dir_.path());
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat(socketFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::string out;
    EXPECT_EQ(Probe({className_, "exists"}, out), 0) << out;
    window.DestroyWindow();
    EXPECT_FALSE(fs::exists(socketFile));
    EXPECT_FALSE(fs::exists(folder));
  }
}

// A folder left behind is taken over only when it is a real folder of this user; it is closed to
// others again. A link planted in its place is not followed.
TEST_F(WindowChannelTest, AFolderLeftBehindIsCheckedBeforeUse) {
  const fs::path folder = SocketFile().parent_path();
  ASSERT_FALSE(folder.empty());
  ASSERT_NE(folder, dir_.path());
  window_->DestroyWindow();
  const test::TempDir elsewhere;
  struct Case {
    std::string name;
    std::function<void()> plant;
    bool served;
  };
  const Case cases[] = {
      {"open folder",
       [&] { fs::create_directory(folder), fs::permissions(folder, fs::perms(0755)); }, true},
      {"link to another folder", [&] { fs::create_directory_symlink(elsewhere.path(), folder); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    c.plant();
    test::TestWindow window(className_, "w.xml");
    ASSERT_NE(window.Create(nullptr, "Channel", WS_OVERLAPPEDWINDOW, 0), nullptr);
    std::string out;
    EXPECT_EQ(Probe({className_, "exists"}, out), c.served ? 0 : 1) << out;
    if (c.served) {
      EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    window.DestroyWindow();
  }
  fs::remove_all(folder);
}

// A peer that connects and then says nothing (here: after part of a frame) cannot hold up
// closing the window: close ends the wait for the peer instead of sitting out its read limit.
TEST_F(WindowChannelTest, ClosingWithASilentPeerConnectedReturnsPromptly) {
  const int peer = SilentPeer("TVWC");
  std::promise<void> closed;
  auto closing = closed.get_future();
  std::thread watcher;
  bool prompt = false;
  watcher = std::thread([&] {
    // The server used to give a silent peer 5 s; a close that waits for it shows here.
    prompt = closing.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  });
  window_->DestroyWindow();
  closed.set_value();
  watcher.join();
  EXPECT_TRUE(prompt);
  char byte = 0;
  EXPECT_EQ(recv(peer, &byte, 1, 0), 0);  // the server let the peer go
  close(peer);
}

// A hung owner (its UI thread answers nothing; here this test's thread, which waits) holds its
// first caller in the handler; every further call must still end at its own time limit: one
// whose request does not fit the socket's buffer, and those that find the owner's queue full.
TEST_F(WindowChannelTest, CallsToAHungOwnerEndAtTheirTimeLimit) {
  std::vector<bool> results;
  std::atomic<bool> done{false};
  std::promise<void> finished;
  std::thread caller([&] {
    std::int64_t answer = 0;
    WindowChannel::Request request;
    request.kind = WindowChannel::Kind::kCopyData;
    request.data = "held by the hung owner";
    results.push_back(WindowChannel::Call(className_, request, answer, 200));
    request.data.assign(WindowChannel::kMaxData, 'x');
    results.push_back(WindowChannel::Call(className_, request, answer, 200));
    request.data = "queued";
    for (int i = 0; i < 16; ++i) {
      results.push_back(WindowChannel::Call(className_, request, answer, 50));
    }
    done = true;
    finished.set_value();
    KitLoop::Instance().PostTask([] {});
  });
  // Waiting here is the hang; the bound only keeps a broken build from waiting forever.
  if (finished.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "a call outlived its time limit";
  }
  // Answer what is pending, so a stuck caller gets free in any case.
  KitLoop::Instance().RunUntil([&] { return done.load(); });
  caller.join();
  EXPECT_EQ(results, std::vector<bool>(18, false));

  // The owner answers again: the channel serves the next caller.
  std::string out;
  ASSERT_EQ(Probe({className_, "copydata", "1", "0", "again"}, out), 0) << out;
  EXPECT_EQ(out, "answer 45\n");
}

}  // namespace
}  // namespace telvane
