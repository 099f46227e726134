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
// (whole: written beside it, then renamed into place) and ends. Started by the desktop shell (no
// such variable, in its own folder), it takes the file from the registry value
// HKCU\Software\Telvane\Tests\ClientRecord and leaves "<file>.shell" beside it too.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/ModulePath.h"
#include "platform/ProcessExit.h"
#include "platform/Registry.h"
#include "ui/ClientNames.h"
#include "ui/ClientShutdown.h"
#include "ui/FileNameParameters.h"
#include "ui/kit/CWindowWnd.h"
#include "ui/kit/KitLoop.h"

namespace {

using namespace telvane;

// Where the installer tests' sandbox names the record for a client the shell starts.
constexpr const char* kShellRecordKey = "Software\\Telvane\\Tests";
constexpr const char* kShellRecordValue = "ClientRecord";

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

// Started by the desktop shell on the installer's behalf, the client has the shell's environment,
// not the test's: it runs in its own folder (the install folder) without the record variable, and
// the installer tests' sandbox names the record in the registry instead (kShellRecordKey). Empty
// when it was not started that way.
std::string ShellStartRecord() {
  std::error_code ec;
  const std::filesystem::path own =
      std::filesystem::path(GetModuleFilePath()).parent_path();
  if (own.empty() || !std::filesystem::equivalent(own, std::filesystem::current_path(ec), ec) ||
      ec)
    return std::string();
  char buffer[1024] = {};
  if (!RegReadValue(RegistryRoot::CurrentUser, kShellRecordKey, kShellRecordValue, buffer,
                    sizeof buffer - 1))
    return std::string();
  return std::string(buffer);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("TELVANE_CLIENT_RECORD"); record != nullptr && *record) {
    EndProcess(WriteStartRecord(record, argc, argv) ? 0 : 1);
  }
  if (const std::string record = ShellStartRecord(); !record.empty()) {
    // Beside the record, a mark that the shell started this client.
    std::ofstream(record + ".shell", std::ios::binary | std::ios::trunc).close();
    EndProcess(WriteStartRecord(record.c_str(), argc, argv) ? 0 : 1);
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
