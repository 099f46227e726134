#include "ui/kit/win32/Win32MessagePump.h"

#include "ui/kit/win32/WindowsApi.h"

namespace {

// Outside the kit's namespace: the system macro names the system's window handle type.
::HWND MessageOnlyParent() { return HWND_MESSAGE; }

}  // namespace

namespace telvane {

namespace {

constexpr ::UINT kRunWork = WM_APP + 1;
constexpr ::UINT_PTR kTimerId = 1;

::LRESULT CALLBACK PumpWindowProc(::HWND hwnd, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  if (message == kRunWork || (message == WM_TIMER && wParam == kTimerId)) {
    Win32MessagePump::Instance().OnPumpMessage(message);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

Win32MessagePump& Win32MessagePump::Instance() {
  // Never destroyed: the loop may wake it until the process ends.
  static Win32MessagePump* pump = new Win32MessagePump();
  return *pump;
}

bool Win32MessagePump::Start() {
  if (window_ != nullptr) return true;
  if (event_ == nullptr) event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event_ == nullptr) return false;
  const ::HINSTANCE instance = GetModuleHandleW(nullptr);
  const wchar_t* className = L"TelvaneKitMessagePump";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &PumpWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  window_ = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, MessageOnlyParent(), nullptr, instance,
                            nullptr);
  return window_ != nullptr;
}

bool Win32MessagePump::DispatchPending() {
  bool any = false;
  ::MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    any = true;
    if (msg.message == WM_QUIT) continue;  // the kit's own quit message ends its loop
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return any;
}

void Win32MessagePump::Wait(int timeoutMs) {
  if (DispatchPending()) return;  // let the kit look at what the messages queued
  const ::HANDLE handle = event_;
  MsgWaitForMultipleObjectsEx(1, &handle,
                              timeoutMs < 0 ? INFINITE : static_cast<::DWORD>(timeoutMs),
                              QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  DispatchPending();
}

void Win32MessagePump::Wake() {
  if (event_ != nullptr) SetEvent(event_);
  if (modalDepth_.load() > 0 && window_ != nullptr && !workPosted_.exchange(true)) {
    PostMessageW(window_, kRunWork, 0, 0);
  }
}

void Win32MessagePump::Poll() {
  // Inside a system modal loop that loop dispatches; dispatching here too would nest it.
  if (modalDepth_.load() == 0) DispatchPending();
}

void Win32MessagePump::OnPumpMessage(unsigned message) {
  if (message == kRunWork) workPosted_ = false;
  if (modalDepth_.load() == 0 || running_) return;
  RunKitWork();
}

void Win32MessagePump::RunKitWork() {
  running_ = true;
  KitLoop& loop = KitLoop::Instance();
  loop.PumpPending();
  const int next = loop.IdleTimeoutMs();
  running_ = false;
  if (window_ == nullptr) return;
  if (next == 0) {
    if (!workPosted_.exchange(true)) PostMessageW(window_, kRunWork, 0, 0);
  } else if (next > 0 && modalDepth_.load() > 0) {
    SetTimer(window_, kTimerId, static_cast<::UINT>(next), nullptr);
  } else {
    KillTimer(window_, kTimerId);
  }
}

Win32MessagePump::ModalScope::ModalScope() {
  Win32MessagePump& pump = Instance();
  ++pump.modalDepth_;
  // Work already queued, and the next timer, are taken up once the system's loop runs.
  if (pump.window_ != nullptr && !pump.workPosted_.exchange(true)) {
    PostMessageW(pump.window_, kRunWork, 0, 0);
  }
}

Win32MessagePump::ModalScope::~ModalScope() {
  Win32MessagePump& pump = Instance();
  if (--pump.modalDepth_ == 0 && pump.window_ != nullptr) KillTimer(pump.window_, kTimerId);
}

}  // namespace telvane
