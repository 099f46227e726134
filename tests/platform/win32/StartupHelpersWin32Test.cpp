// The developer console and the runtime library probe of the Windows layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/DebugConsole.h"
#include "platform/RuntimeLibraryProbe.h"
#include "tests/platform/win32/ChildRoleWin32.h"

namespace telvane {
namespace {

constexpr DWORD kNoScreen = 4;

// Child started without a console: opens the debug console, prints a line, and reads the console's
// screen back. Exit codes: 0 the line is on the console, 1 no console, 2 line missing, 3 a second
// console was made, kNoScreen the console has no screen to read (Wine without a display).
const test::ChildRole kConsole("console", [](const std::vector<std::string>&) -> int {
  if (!AttachDebugConsole()) return 1;
  std::printf("telvane console line %d\n", 4242);
  HANDLE screen =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
    return kNoScreen;
  char text[4096] = {};
  DWORD read = 0;
  ReadConsoleOutputCharacterA(screen, text, sizeof text - 1, COORD{0, 0}, &read);
  CloseHandle(screen);
  if (std::string(text, read).find("telvane console line 4242") == std::string::npos) return 2;
  return AttachDebugConsole() ? 3 : 0;
});

TEST(DebugConsoleWin32Test, LogLinesGoToANewConsole) {
  // Started without a console; its standard output goes to NUL, as a program started from a
  // shortcut has one or none.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  SetEnvironmentVariableA("TELVANE_TEST_CHILD", "console");
  const std::string program = test::OwnProgram();
  std::string line = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS, nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableA("TELVANE_TEST_CHILD", nullptr);
  CloseHandle(nul);
  ASSERT_TRUE(started);
  CloseHandle(info.hThread);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  if (code == kNoScreen)
    GTEST_SKIP() << "the console has no screen to read back (Wine needs a display)";
  EXPECT_EQ(code, 0u);
}

TEST(RuntimeLibraryProbeWin32Test, CommonControlsAreLoadedAndKept) {
  EXPECT_TRUE(ProbeRuntimeLibrary());
  EXPECT_NE(GetModuleHandleA("comctl32.dll"), nullptr);
}

}  // namespace
}  // namespace telvane
