// WindowChannel on Windows: a served class name is a hidden top-level window of that class, owned
// by a thread of its own that runs its message loop; other processes find it with FindWindow and
// reach it with window messages. A copy-data request is WM_COPYDATA; a ping is WM_NULL, which
// every window answers, so a window of another program counts as well; bringing to the foreground
// is a message of our own (registered by name), before which the caller lets the owner take the
// foreground. Class names are text in code page 936 and cross the API as wide text. Windows keeps
// window messages within one desktop session, so no other user's process reaches the window.
#include <windows.h>

#include <climits>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/ScrambledLiteral.h"
#include "platform/WindowChannel.h"

namespace telvane {

namespace {

constexpr UINT kClassNameCodePage = 936;
constexpr int kPingTimeoutMs = 5000;

std::wstring ClassNameWide(const std::string& className) {
  std::wstring out;
  if (className.empty() || className.size() > static_cast<std::size_t>(INT_MAX)) return out;
  const int length = static_cast<int>(className.size());
  const int needed =
      MultiByteToWideChar(kClassNameCodePage, 0, className.data(), length, nullptr, 0);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  MultiByteToWideChar(kClassNameCodePage, 0, className.data(), length, out.data(), needed);
  return out;
}

UINT ForegroundMessage() {
  static const UINT message =
      RegisterWindowMessageA(TV_TEXT("TelvaneWindowChannelForeground").c_str());
  return message;
}

LRESULT CALLBACK ChannelWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Sends one message and waits at most timeoutMs (< 0: no limit); false when it was not handled.
bool Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT& result) {
  // Without a limit the call waits as SendMessage does, also for a window that stopped answering.
  const UINT flags = timeoutMs < 0 ? SMTO_NORMAL : SMTO_NORMAL | SMTO_ABORTIFHUNG;
  const UINT limit = timeoutMs < 0 ? UINT_MAX : static_cast<UINT>(timeoutMs);
  DWORD_PTR answer = 0;
  const LRESULT ok = SendMessageTimeoutW(hwnd, message, wParam, lParam, flags, limit, &answer);
  result = static_cast<LRESULT>(answer);
  return ok != 0;
}

class Win32WindowChannel : public WindowChannel {
 public:
  explicit Win32WindowChannel(Handler handler) : handler_(std::move(handler)) {}

  ~Win32WindowChannel() override {
    if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
  }

  // Starts the window's thread; false when the window could not be made.
  bool Start(const std::wstring& className) {
    std::promise<HWND> created;
    std::future<HWND> window = created.get_future();
    thread_ = std::thread([this, className, &created] { Run(className, created); });
    hwnd_ = window.get();
    return hwnd_ != nullptr;
  }

  LRESULT Dispatch(const Request& request) {
    try {
      return static_cast<LRESULT>(handler_(request));
    } catch (...) {
      return 0;
    }
  }

 private:
  void Run(const std::wstring& className, std::promise<HWND>& created) {
    const HWND hwnd = MakeWindow(className);
    created.set_value(hwnd);
    if (hwnd == nullptr) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  HWND MakeWindow(const std::wstring& className) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, className.c_str(), &existing)) {
      // Registered by an earlier channel of this process; a class of anyone else is not ours.
      if (existing.lpfnWndProc != &ChannelWindowProc) return nullptr;
    } else {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &ChannelWindowProc;
      wc.hInstance = instance;
      wc.lpszClassName = className.c_str();
      if (RegisterClassExW(&wc) == 0) return nullptr;
    }
    // Top-level (so FindWindow sees it) and never shown.
    return CreateWindowExW(WS_EX_TOOLWINDOW, className.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, instance, this);
  }

  Handler handler_;
  HWND hwnd_ = nullptr;
  std::thread thread_;
};

LRESULT CALLBACK ChannelWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  auto* channel = reinterpret_cast<Win32WindowChannel*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  WindowChannel::Request request;
  if (channel != nullptr &&
      WindowChannel::FromWindowMessage(message, wParam, lParam, request)) {
    return channel->Dispatch(request);
  }
  if (channel != nullptr && message == WM_COPYDATA) return 0;  // refused (too large)
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<WindowChannel> WindowChannel::Open(const std::string& className, Handler handler) {
  const std::wstring wide = ClassNameWide(className);
  if (wide.empty() || FindWindowW(wide.c_str(), nullptr) != nullptr) return nullptr;
  auto channel = std::make_unique<Win32WindowChannel>(std::move(handler));
  if (!channel->Start(wide)) return nullptr;
  return channel;
}

bool WindowChannel::FromWindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam, Request& request) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (copy == nullptr || copy->cbData > kMaxData) return false;
    request = Request{};
    request.kind = Kind::kCopyData;
    request.wParam = static_cast<std::int64_t>(wParam);
    request.dataId = copy->dwData;
    if (copy->cbData > 0 && copy->lpData != nullptr)
      request.data.assign(static_cast<const char*>(copy->lpData), copy->cbData);
    return true;
  }
  if (message == ForegroundMessage()) {
    request = Request{};
    request.kind = Kind::kForeground;
    return true;
  }
  return false;
}

bool WindowChannel::Exists(const std::string& className) {
  std::int64_t answer = 0;
  return Call(className, Request{}, answer, kPingTimeoutMs);
}

bool WindowChannel::Call(const std::string& className, const Request& request, std::int64_t& answer,
                         int timeoutMs) {
  if (request.data.size() > kMaxData) return false;
  const std::wstring wide = ClassNameWide(className);
  if (wide.empty()) return false;
  const HWND hwnd = FindWindowW(wide.c_str(), nullptr);
  if (hwnd == nullptr) return false;
  LRESULT result = 0;
  switch (request.kind) {
    case Kind::kPing:
      if (!Send(hwnd, WM_NULL, 0, 0, timeoutMs, result)) return false;
      answer = 1;
      return true;
    case Kind::kCopyData: {
      COPYDATASTRUCT copy{static_cast<ULONG_PTR>(request.dataId),
                          static_cast<DWORD>(request.data.size()),
                          const_cast<char*>(request.data.data())};
      if (!Send(hwnd, WM_COPYDATA, static_cast<WPARAM>(request.wParam),
                reinterpret_cast<LPARAM>(&copy), timeoutMs, result))
        return false;
      answer = static_cast<std::int64_t>(result);
      return true;
    }
    case Kind::kForeground: {
      DWORD owner = 0;
      GetWindowThreadProcessId(hwnd, &owner);
      if (owner != 0) AllowSetForegroundWindow(owner);
      if (!Send(hwnd, ForegroundMessage(), 0, 0, timeoutMs, result)) return false;
      answer = static_cast<std::int64_t>(result);
      return true;
    }
  }
  return false;
}

}  // namespace telvane
