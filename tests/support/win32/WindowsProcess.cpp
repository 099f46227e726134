/*
 * Starts a Windows program, collects its output and turns its exit code into a waitpid-style
 * status. Start creates the pipe and process, then a reader thread fills output() until the pipe
 * ends. Wait needs the process to exit and that thread to finish before it gives a status, but
 * keeps the process handle; Terminate goes through Wait and then releases it. The destructor calls
 * Terminate, so a program still running is ended with its object.
 */
#include "tests/support/win32/WindowsProcess.h"

#include <mutex>

#include "platform/WideText.h"
#include "tests/support/HostPath.h"

namespace telvane::test {

namespace {

// Quotes one argument the way CommandLineToArgvW and the C runtime split it back.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes matter only before a quote: n of them become 2n + 1, so a\"b is written
    // "a\\\"b". Before other characters they stay as they are.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// Gives a copy that a child can inherit, owned by the caller, or null when there is no usable
// handle; the original stays private to this process.
HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Inheritable handles exist only while a program is being created, one program at a time, so a
// program never inherits another one's pipe (which would keep that pipe from ending).
std::mutex creating;

}  // namespace

WindowsProcess::~WindowsProcess() {
  Terminate();
}

bool WindowsProcess::Start(const std::vector<std::string>& argv, bool capture_stdout,
                           bool keep_stderr) {
  const std::wstring program = Utf8ToWide(HostPath::FromLinux(argv[0]));
  std::wstring command_line = Quoted(program);
  for (std::size_t i = 1; i < argv.size(); ++i) {
    command_line += L" " + Quoted(Utf8ToWide(argv[i]));
  }

  HANDLE out_write = nullptr;
  if (capture_stdout && !CreatePipe(&out_read_, &out_write, nullptr, 0)) return false;
  HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  BOOL created = FALSE;
  PROCESS_INFORMATION info{};
  {
    std::lock_guard<std::mutex> lock(creating);
    HANDLE child_in = Inheritable(null_device);
    HANDLE child_out = Inheritable(capture_stdout ? out_write : GetStdHandle(STD_OUTPUT_HANDLE));
    HANDLE child_err = Inheritable(keep_stderr ? GetStdHandle(STD_ERROR_HANDLE) : null_device);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = child_err;
    // The program is named separately, so Windows does not search PATH for it. The command line
    // must be a writable buffer, since CreateProcessW may change it.
    created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &info);
    for (HANDLE handle : {child_in, child_out, child_err}) {
      if (handle != nullptr) CloseHandle(handle);
    }
  }
  // Our write end must be closed, or ReadFile would never see the end of the pipe after the
  // program exits.
  if (out_write != nullptr) CloseHandle(out_write);
  if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
  if (!created) {
    if (out_read_ != nullptr) CloseHandle(out_read_);
    out_read_ = nullptr;
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
  if (out_read_ == nullptr) {
    // Nothing will be captured, so the output ends at once and readers do not wait.
    output().Close();
    return true;
  }
  reader_ = std::thread([this] {
    // A Windows program's text output ends lines with "\r\n"; the test sees "\n" as on Linux.
    char chunk[4096];
    DWORD got = 0;
    // Kept across chunks because "\r\n" can be split between two reads: "a\r" then "\nb" gives
    // "a\nb". A "\r" without "\n" after it is passed on.
    bool held_cr = false;
    while (ReadFile(out_read_, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      std::string text;
      for (DWORD i = 0; i < got; ++i) {
        if (held_cr && chunk[i] != '\n') text.push_back('\r');
        held_cr = chunk[i] == '\r';
        if (!held_cr) text.push_back(chunk[i]);
      }
      output().Append(text.data(), text.size());
    }
    if (held_cr) output().Append("\r", 1);
    output().Close();
  });
  return true;
}

bool WindowsProcess::running() {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

int WindowsProcess::StatusOf(DWORD code) const {
  // A crash ends a program with an NTSTATUS code; it counts as killed (abort).
  if (killed_) return 9;
  return code <= 255 ? static_cast<int>(code) << 8 : 6;
}

void WindowsProcess::FinishReading() {
  // The thread still reads from the handle, so it is joined before the handle is closed.
  if (reader_.joinable()) reader_.join();
  if (out_read_ != nullptr) CloseHandle(out_read_);
  out_read_ = nullptr;
}

int WindowsProcess::Wait() {
  if (process_ == nullptr) return -1;
  WaitForSingleObject(process_, INFINITE);
  FinishReading();
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return StatusOf(code);
}

int WindowsProcess::Terminate() {
  if (process_ == nullptr) return -1;
  // A program that has already exited keeps its own status; it counts as killed only if
  // TerminateProcess succeeded.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT && TerminateProcess(process_, 1)) {
    killed_ = true;
  }
  const int status = Wait();
  CloseHandle(process_);
  process_ = nullptr;
  pid_ = 0;
  return status;
}

}  // namespace telvane::test
