// WindowChannel on Windows: the served class is a real top-level window that FindWindow sees, and
// requests are window messages, also from another process and to windows of other programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WindowChannel.h"
#include "tests/platform/win32/ChildRoleWin32.h"

namespace telvane {
namespace {

// The exit request a client receives: the JSON text without a terminating zero.
const std::string kExitRequest = "{\"callname\":\"exit\"}";

// Child: sends the exit request to the class and exits with the window's answer (or 200).
const test::ChildRole kSender("send-copydata", [](const std::vector<std::string>& p) {
  // The role and the test that starts it must agree on these values: the test looks for wParam 1,
  // dataId 0 and the same text in what its handler recorded.
  WindowChannel::Request request;
  request.kind = WindowChannel::Kind::kCopyData;
  request.wParam = 1;
  request.dataId = 0;
  request.data = kExitRequest;
  std::int64_t answer = 0;
  // The 30000 ms limit is below the 60000 ms the parent waits for this process, so a call that
  // times out still ends as exit code 200, which the parent can tell from the handler's 42.
  if (!WindowChannel::Call(p.at(1), request, answer, 30000)) return 200;
  return static_cast<int>(answer);
});

// Process id and tick count keep runs apart, as in "TelvaneTestClient1234-567890". The count moves
// in steps of several milliseconds, so two quick calls with the same `what` can return the same
// name; pass a different `what` for each class.
std::string UniqueClass(const char* what) {
  return std::string("TelvaneTest") + what + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64());
}

// What the handler saw.
struct Seen {
  // Guards both vectors, which the channel's thread fills while the test's thread reads. Entry i
  // of `requests` and entry i of `threads` belong to the same call.
  std::mutex lock;
  std::vector<WindowChannel::Request> requests;
  std::vector<DWORD> threads;
};

// The handler keeps a reference to `seen`, so `seen` must outlive the channel. The tests declare
// it before the channel, which destroys it afterwards.
WindowChannel::Handler Recorder(Seen& seen, std::int64_t answer) {
  return [&seen, answer](const WindowChannel::Request& request) {
    std::lock_guard<std::mutex> hold(seen.lock);
    seen.requests.push_back(request);
    seen.threads.push_back(GetCurrentThreadId());
    return answer;
  };
}

// Wine without a display (no X server) can make no window at all; such a run skips with a line.
class WindowChannelWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // STATIC is a system class, so the probe needs no registration, and without WS_VISIBLE it is
    // not shown.
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    // A skip raised in SetUp also keeps the test body from running.
    if (probe == nullptr) GTEST_SKIP() << "no window can be made here (Wine needs a display)";
    DestroyWindow(probe);
  }
};

TEST_F(WindowChannelWin32Test, ServedClassIsAWindowThatAnotherProcessReaches) {
  const std::string name = UniqueClass("Client");
  Seen seen;
  auto channel = WindowChannel::Open(name, Recorder(seen, 42));
  ASSERT_NE(channel, nullptr);
  const HWND window = FindWindowA(name.c_str(), nullptr);
  ASSERT_NE(window, nullptr) << "a top-level window of the class";
  EXPECT_FALSE(IsWindowVisible(window));
  // The refused handler would answer 0, so the 42 checked below also shows that the first handler
  // is still the one in place.
  EXPECT_EQ(WindowChannel::Open(name, Recorder(seen, 0)), nullptr) << "one server per class";
  EXPECT_TRUE(WindowChannel::Exists(name));

  // The part after the bar is the class name that the role reads as p.at(1).
  HANDLE child = test::StartChild(test::OwnProgram(), "send-copydata|" + name);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  // Read only after the wait has succeeded: a process that is still running reports STILL_ACTIVE
  // (259) here.
  GetExitCodeProcess(child, &code);
  CloseHandle(child);
  EXPECT_EQ(code, 42u) << "the handler's answer comes back to the sender";

  // Declared after `channel`, so the lock is released before the channel closes at the end of the
  // test.
  std::lock_guard<std::mutex> hold(seen.lock);
  ASSERT_EQ(seen.requests.size(), 1u);
  const WindowChannel::Request& got = seen.requests[0];
  EXPECT_EQ(got.kind, WindowChannel::Kind::kCopyData);
  EXPECT_EQ(got.wParam, 1);
  EXPECT_EQ(got.dataId, 0u);
  EXPECT_EQ(got.data, kExitRequest);
  // The 19 characters of the JSON text alone; a terminating zero sent along would make it 20.
  EXPECT_EQ(got.data.size(), 19u);
  // GetWindowThreadProcessId returns the id of the thread that created the window, which is where
  // Windows runs the window's procedure.
  EXPECT_EQ(seen.threads[0], GetWindowThreadProcessId(window, nullptr))
      << "handled on the channel's own thread";
}

TEST_F(WindowChannelWin32Test, ForegroundRequestsReachTheHandlerAndClosingEndsTheWindow) {
  const std::string name = UniqueClass("Setup");
  Seen seen;
  auto channel = WindowChannel::Open(name, Recorder(seen, 1));
  ASSERT_NE(channel, nullptr);
  WindowChannel::Request request;
  request.kind = WindowChannel::Kind::kForeground;
  std::int64_t answer = 0;
  ASSERT_TRUE(WindowChannel::Call(name, request, answer, 5000));
  EXPECT_EQ(answer, 1);
  {
    // The lock lives in its own block because the handler of the later Call takes the same lock;
    // holding it until then would block that handler until the call's limit ran out.
    std::lock_guard<std::mutex> hold(seen.lock);
    ASSERT_EQ(seen.requests.size(), 1u);
    EXPECT_EQ(seen.requests[0].kind, WindowChannel::Kind::kForeground);
  }
  // The checks below follow without a wait, so the window has to be gone by the time reset
  // returns.
  channel.reset();
  EXPECT_EQ(FindWindowA(name.c_str(), nullptr), nullptr);
  EXPECT_FALSE(WindowChannel::Exists(name));
  EXPECT_FALSE(WindowChannel::Call(name, request, answer, 1000));
  // The name can be served again by this process.
  auto again = WindowChannel::Open(name, Recorder(seen, 2));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(WindowChannel::Call(name, request, answer, 5000));
  // The new handler answers 2 where the closed one answered 1, which shows which of them was
  // reached.
  EXPECT_EQ(answer, 2);
}

TEST_F(WindowChannelWin32Test, ClassNamesAreCodePage936Text) {
  // "Telvane" and 安装向导 in code page 936.
  const std::string name =
      "TelvaneTest\xB0\xB2\xD7\xB0\xCF\xF2\xB5\xBC" + std::to_string(GetCurrentProcessId());
  Seen seen;
  auto channel = WindowChannel::Open(name, Recorder(seen, 1));
  ASSERT_NE(channel, nullptr);
  const std::wstring wide =
      L"TelvaneTest\u5B89\u88C5\u5411\u5BFC" + std::to_wstring(GetCurrentProcessId());
  EXPECT_NE(FindWindowW(wide.c_str(), nullptr), nullptr);
  EXPECT_TRUE(WindowChannel::Exists(name));
}

TEST_F(WindowChannelWin32Test, TheTimeLimitBoundsACallToAHandlerThatDoesNotAnswer) {
  const std::string name = UniqueClass("Slow");
  // A manual-reset event, not set at first: once set it stays set, so the handler passes whether
  // it is already waiting or only gets there later.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> calls{0};
  auto channel = WindowChannel::Open(name, [release, &calls](const WindowChannel::Request&) {
    ++calls;
    // The wait has its own limit, so the channel's thread gets free in the end even if the event
    // is never set.
    WaitForSingleObject(release, 60000);
    return std::int64_t{5};
  });
  ASSERT_NE(channel, nullptr);
  WindowChannel::Request request;
  request.kind = WindowChannel::Kind::kCopyData;
  request.data = "x";
  std::int64_t answer = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WindowChannel::Call(name, request, answer, 300));
  const auto took = std::chrono::steady_clock::now() - start;
  // The limit sits between the call's 300 ms and the handler's 60 s: wide enough for a slow
  // machine, yet too short for a call that waited for the handler.
  EXPECT_LT(took, std::chrono::seconds(20))
      << "the call gave up instead of waiting for the handler";
  EXPECT_EQ(calls.load(), 1);
  // Set before the channel closes so that its handler can return; the handle is closed last
  // because the handler may be waiting on it until then.
  SetEvent(release);
  channel.reset();  // the handler ends once released; closing waits for no peer
  CloseHandle(release);
}

// A window of another program: a plain window whose procedure knows nothing of the channel.
TEST_F(WindowChannelWin32Test, WindowsOfOtherProgramsAreFoundAndSentTo) {
  const std::wstring wide = L"TelvaneTestForeign" + std::to_wstring(GetCurrentProcessId());
  // Copying character by character is enough because the name is plain ASCII.
  const std::string name(wide.begin(), wide.end());
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = wide.c_str();
  ASSERT_NE(RegisterClassW(&wc), 0);
  const HWND foreign = CreateWindowExW(0, wide.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                       wc.hInstance, nullptr);
  ASSERT_NE(foreign, nullptr);
  EXPECT_EQ(
      WindowChannel::Open(name, [](const WindowChannel::Request&) { return std::int64_t{0}; }),
      nullptr)
      << "a class another window already has is not served again";

  // This thread owns the window, so sending to it runs its procedure right here.
  EXPECT_TRUE(WindowChannel::Exists(name));
  WindowChannel::Request request;
  request.kind = WindowChannel::Kind::kCopyData;
  request.data = kExitRequest;
  // Starts at -1 so that the 0 expected below must have been written by Call.
  std::int64_t answer = -1;
  EXPECT_TRUE(WindowChannel::Call(name, request, answer, 5000));
  EXPECT_EQ(answer, 0) << "a window that does not handle the data answers 0";
  // The window goes first: UnregisterClassW fails while a window of the class still exists.
  DestroyWindow(foreign);
  UnregisterClassW(wide.c_str(), wc.hInstance);
  EXPECT_FALSE(WindowChannel::Exists(name));
}

TEST_F(WindowChannelWin32Test, OversizedRequestsAndUnknownClassesFail) {
  WindowChannel::Request request;
  request.kind = WindowChannel::Kind::kCopyData;
  // One byte over the limit, the smallest size that has to be refused.
  request.data.assign(WindowChannel::kMaxData + 1, 'x');
  std::int64_t answer = 0;
  EXPECT_FALSE(WindowChannel::Call(UniqueClass("None"), request, answer, 1000));
  EXPECT_FALSE(WindowChannel::Exists(UniqueClass("None")));
  EXPECT_FALSE(WindowChannel::Exists(""));
}

}  // namespace
}  // namespace telvane
