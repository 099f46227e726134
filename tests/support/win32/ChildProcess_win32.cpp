/*
 * Runs programs for the tests in a Windows build, choosing from the program's name whether to
 * start it directly or hand it to the process broker. Each object holds at most one started
 * program; output, state and process id are asked of it. Waiting or terminating saves its status
 * and drops it, so a later call gives the saved status and another program can be started. The
 * static Run does start, collect and wait in one call without that state.
 */
#include <cctype>
#include <memory>

#include "tests/support/ChildProcess.h"
#include "tests/support/win32/BrokeredProcess.h"
#include "tests/support/win32/WindowsProcess.h"

namespace telvane::test {

namespace {

bool EndsWithExe(const std::string& path) {
  // Without this check size() - 4 would wrap around for a shorter name and substr would throw.
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".exe";
}

// A Windows program has a drive path or ends in ".exe"; anything else ("/usr/bin/openssl",
// "openssl") is a Linux program for the broker.
bool IsWindowsProgram(const std::string& program) {
  const bool drive = program.size() >= 2 && std::isalpha(static_cast<unsigned char>(program[0])) &&
                     program[1] == ':';
  return drive || EndsWithExe(program);
}

std::unique_ptr<RunningProgram> StartProgram(const std::vector<std::string>& argv,
                                             bool capture_stdout, bool keep_stderr) {
  // An empty list has no argv[0] to choose by; like a failed start, it gives null.
  if (argv.empty()) return nullptr;
  if (IsWindowsProgram(argv[0])) {
    auto program = std::make_unique<WindowsProcess>();
    if (program->Start(argv, capture_stdout, keep_stderr)) return program;
  } else {
    auto program = std::make_unique<BrokeredProcess>();
    if (program->Start(argv, capture_stdout, keep_stderr)) return program;
  }
  return nullptr;
}

}  // namespace

class ChildProcess::Impl {
 public:
  std::unique_ptr<RunningProgram> program;
  int status = -1;
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  Terminate();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool capture_stdout) {
  // A program that has ended still counts until Wait or Terminate has dropped it.
  if (impl_->program != nullptr) return false;
  impl_->program = StartProgram(argv, capture_stdout, true);
  return impl_->program != nullptr;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Options& options) {
  // Output files and environment changes are not offered here: the programs that use them (the
  // Linux benchmarks) do not run in this build.
  if (!options.stdout_file.empty() || !options.stderr_file.empty() ||
      !options.environment.empty() || !options.unset.empty()) {
    return false;
  }
  return Start(argv, options.capture_stdout);
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds deadline) {
  return impl_->program != nullptr && impl_->program->output().ReadLine(line, deadline);
}

bool ChildProcess::running() {
  // Output still unread stays readable after the program has ended, as on Linux.
  return impl_->program != nullptr && impl_->program->running();
}

int ChildProcess::Wait() {
  if (impl_->program == nullptr) return impl_->status;
  impl_->status = impl_->program->Wait();
  // Dropping the program drops its unread output too, so captured lines must be read before this
  // call.
  impl_->program.reset();
  return impl_->status;
}

int ChildProcess::Terminate() {
  if (impl_->program == nullptr) return impl_->status;
  impl_->status = impl_->program->Terminate();
  impl_->program.reset();
  return impl_->status;
}

int ChildProcess::pid() const {
  return impl_->program != nullptr ? impl_->program->pid() : -1;
}

int ChildProcess::Run(const std::vector<std::string>& argv, std::string* output, bool keep_stderr) {
  std::unique_ptr<RunningProgram> program = StartProgram(argv, true, keep_stderr);
  if (program == nullptr) return -1;
  // Blocks until the output has ended. The text is taken out first because it belongs to the
  // program object. An exit code of 3 comes back from Wait as 768 and leaves here as 3; a killed
  // program gives -1, as does one that never started.
  std::string collected = program->output().TakeAll();
  const int status = program->Wait();
  if (output != nullptr) *output = collected;
  return RunningProgram::ExitCode(status);
}

}  // namespace telvane::test
