// ChildRoleWin32: lets a Windows test program start copies of itself that play a small part (hold
// a lock, wait to be ended, report their arguments) instead of running the tests. The part and its
// parameters travel in the environment variable TELVANE_TEST_CHILD ("role|param|param..."); a
// program started with it runs the registered role before main and ends with its exit code.
// Named events (TestEvent) let parent and child wait for each other without sleeping.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace telvane::test {

inline std::vector<std::string> ChildParameters() {
  std::vector<std::string> parts;
  const char* value = std::getenv("TELVANE_TEST_CHILD");
  if (value == nullptr) return parts;
  std::string text(value);
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

// Registers a role; when this program was started for it, runs it and ends the process.
struct ChildRole {
  ChildRole(const char* role, const std::function<int(const std::vector<std::string>&)>& body) {
    const std::vector<std::string> parts = ChildParameters();
    if (parts.empty() || parts[0] != role) return;
    ExitProcess(static_cast<UINT>(body(parts)));
  }
};

// A named manual-reset event unique to this test run.
class TestEvent {
 public:
  explicit TestEvent(const std::string& name) : name_(name) {
    handle_ = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
  }
  ~TestEvent() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  TestEvent(const TestEvent&) = delete;
  TestEvent& operator=(const TestEvent&) = delete;
  static std::string UniqueName(const std::string& what) {
    return "Local\\telvane-test-" + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64());
  }
  const std::string& name() const { return name_; }
  void Set() const { SetEvent(handle_); }
  bool Wait(DWORD ms = 60000) const { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

 private:
  std::string name_;
  HANDLE handle_ = nullptr;
};

// Starts this very program (or a copy at `program`) in the given role, with the parameters; the
// process handle is returned (null on failure) and must be closed by the caller.
inline HANDLE StartChild(const std::string& program, const std::string& roleAndParameters,
                         const std::string& extraCommandLine = std::string(),
                         DWORD creationFlags = 0) {
  SetEnvironmentVariableA("TELVANE_TEST_CHILD", roleAndParameters.c_str());
  std::string line = "\"" + program + "\" " + extraCommandLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL ok = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                 creationFlags, nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableA("TELVANE_TEST_CHILD", nullptr);
  if (!ok) return nullptr;
  CloseHandle(info.hThread);
  return info.hProcess;
}

inline std::string OwnProgram() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

}  // namespace telvane::test
