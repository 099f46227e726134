/*
 * Clears a running client out of the way by two independent routes. The first works on the
 * client's window: it sends an exit request, then repeats it with the user's consent until the
 * window is gone. The second works on processes found by executable name and ends them without
 * asking.
 */
#include "ui/ClientShutdown.h"

#include <chrono>
#include <thread>

#include "platform/ProcessList.h"
#include "platform/ScrambledLiteral.h"
#include "ui/ClientNames.h"
#include "ui/kit/CMessageBoxUI.h"
#include "ui/kit/TopLevelWindow.h"

namespace telvane {

namespace {

constexpr ScrambledLiteral kExitRequest("{\"callname\":\"exit\"}");
constexpr ScrambledLiteral kCloseText(
    "检测到客户端正在运行，请先关闭客户端。关闭后点击“是”继续安装。");
constexpr ScrambledLiteral kCloseCaption("Telvane 提示");

static_assert(kExitRequest.size() == 19, "the exit request is sent without its terminating zero");

constexpr int kExitRequestTimeoutMs = 5000;
constexpr auto kCloseWait = std::chrono::milliseconds(500);

}  // namespace

bool AskClientExit() {
  const auto window = TopLevelWindow::Find(ClientWindowClass());
  if (!window) return false;
  const auto request = kExitRequest.Reveal();
  window->SendCopyData(1, 0, request.c_str(), static_cast<DWORD>(kExitRequest.size()), nullptr,
                       kExitRequestTimeoutMs);
  // True says only that a window was found, since the send result is ignored; EnsureClientClosed
  // therefore searches again.
  return true;
}

bool EnsureClientClosed() {
  if (AskClientExit()) std::this_thread::sleep_for(kCloseWait);
  const std::string windowClass = ClientWindowClass();
  // A client that closes within the first wait never causes a question; otherwise each Yes brings
  // one more request and wait.
  while (TopLevelWindow::Find(windowClass)) {
    const int answer = CMessageBoxUI::Show(nullptr, kCloseText.str(), kCloseCaption.str(),
                                           MB_YESNO | MB_DEFBUTTON2);
    if (answer != IDYES) return false;
    AskClientExit();
    std::this_thread::sleep_for(kCloseWait);
  }
  return true;
}

bool IsProcessRunning(const std::string& exeName) {
  const ProcessId self = CurrentProcessId();
  for (const ProcessId pid : FindProcessesByName(exeName)) {
    if (pid != self) return true;
  }
  return false;
}

bool KillProcesses(const std::string& exeName) {
  const ProcessId self = CurrentProcessId();
  for (const ProcessId pid : FindProcessesByName(exeName)) {
    // Skipping the own id keeps the caller alive if its executable has the same name.
    if (pid != self) KillProcess(pid);
  }
  return true;
}

}  // namespace telvane
