// A second process for the window-channel tests: finds a window by class name and talks to it.
//   telvane_window_probe <class> exists
//   telvane_window_probe <class> copydata <wParam> <dataId> <text>
//   telvane_window_probe <class> foreground
// Prints "answer <n>" and exits 0, or prints why and exits 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/kit/TopLevelWindow.h"

int main(int argc, char** argv) {
  using telvane::TopLevelWindow;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <class> exists|copydata|foreground ...\n", argv[0]);
    return 2;
  }
  const std::string command = argv[2];
  auto window = TopLevelWindow::Find(argv[1]);
  if (!window) {
    std::printf("not found\n");
    return 1;
  }
  if (command == "exists") {
    std::printf("answer 1\n");
    return 0;
  }
  if (command == "foreground") {
    std::printf("answer %d\n", window->SetForeground() ? 1 : 0);
    return 0;
  }
  if (command == "copydata" && argc == 6) {
    const std::string text = argv[5];
    telvane::LRESULT answer = 0;
    if (!window->SendCopyData(std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10),
                              text.data(), static_cast<telvane::DWORD>(text.size()), &answer)) {
      std::printf("send failed\n");
      return 1;
    }
    std::printf("answer %ld\n", static_cast<long>(answer));
    return 0;
  }
  std::fprintf(stderr, "bad command\n");
  return 2;
}
