// A stand-in for the installed client, for tests of the client shutdown. It opens a kit window
// with the client's window class (headless with TELVANE_HEADLESS=1), prints "ready" once the
// window can be found, prints "request <wParam> <id> <size> <text>" for each copy-data message,
// and ends (exit code 0) on the exit request {"callname":"exit"} with wParam 1 and identifier 0.
//   --ignore-exit    keeps running after the exit request
//   --hang           on the exit request its UI thread stops answering for ever
//   --kill-own-name  opens no window: ends every other process of its own file name, then prints
//                    "survived"
// Started with TELVANE_CLIENT_RECORD naming a file (as the installed client in the installer's
// tests), it only writes its working folder and then each argument, one per line, to that file
// (whole: written beside it, then renamed into place) and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/ProcessExit.h"
#include "ui/ClientNames.h"
#include "ui/ClientShutdown.h"
#include "ui/FileNameParameters.h"
#include "ui/kit/CWindowWnd.h"
#include "ui/kit/KitLoop.h"

namespace {

using namespace telvane;

enum class Mode { kExit, kIgnore, kHang };

class StandInClientWindow : public CWindowWnd {
 public:
  explicit StandInClientWindow(Mode mode) : mode_(mode) {}

  std::string GetWindowClassName() const override { return ClientWindowClass(); }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg != WM_COPYDATA) return CWindowWnd::HandleMessage(msg, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const std::string text(static_cast<const char*>(data->lpData), data->cbData);
    std::printf("request %lu %lu %zu %s\n", static_cast<unsigned long>(wParam),
                static_cast<unsigned long>(data->dwData), text.size(), text.c_str());
    std::fflush(stdout);
    if (wParam != 1 || data->dwData != 0 || text != R"({"callname":"exit"})") return 0;
    if (mode_ == Mode::kHang) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // The window closes after this answer is on its way: the request's sender waits for it.
    if (mode_ == Mode::kExit) PostMessage(WM_CLOSE);
    return 1;
  }

  void OnFinalMessage(HWND /*hwnd*/) override { KitLoop::Instance().PostQuit(0); }

 private:
  Mode mode_;
};

// The start record: working folder, then the arguments after the program's own path.
bool WriteStartRecord(const char* record, int argc, char** argv) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  if (ec) return false;
  const std::string part = std::string(record) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << folder.string() << '\n';
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    out.close();
    if (!out) return false;
  }
  std::filesystem::rename(part, record, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("TELVANE_CLIENT_RECORD"); record != nullptr && *record) {
    EndProcess(WriteStartRecord(record, argc, argv) ? 0 : 1);
  }
  Mode mode = Mode::kExit;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ignore-exit") == 0) mode = Mode::kIgnore;
    if (std::strcmp(argv[i], "--hang") == 0) mode = Mode::kHang;
    if (std::strcmp(argv[i], "--kill-own-name") == 0) {
      KillProcesses(InstallerFileName());
      std::printf("survived\n");
      EndProcess(0);
    }
  }
  StandInClientWindow window(mode);
  if (window.Create(nullptr, "Telvane client", WS_OVERLAPPEDWINDOW, 0, 0, 0, 400, 300) == nullptr) {
    std::fprintf(stderr, "no window\n");
    EndProcess(1);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  KitLoop::Instance().Run();
  EndProcess(0);
}
