#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessLauncher.h"
#include "platform/ProcessList.h"
#include "platform/WebAddress.h"
#include "platform/posix/HelperProgram_posix.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

std::string ReadLink(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The arguments of a started process. The kernel fills them in a moment after the spawn returns
// (the starter resumes as soon as the new program replaced the old image), so wait for them.
std::vector<std::string> CommandLine(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> args;
  while (args.empty() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    if (args.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return args;
}

// Ends a started child (if still there) and collects it.
void Reap(int pid, bool kill9 = true) {
  if (kill9) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// A copy of sleep(1) under a name of our choosing, so the test's processes can be told apart.
fs::path Sleeper(const test::TempDir& dir, const std::string& name) {
  const fs::path path = dir.path() / name;
  fs::copy_file("/bin/sleep", path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(ProcessListTest, FindsThisProcessByNameInAnyCase) {
  std::string name = fs::path(ReadLink("/proc/self/exe")).filename().string();
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  for (const std::string& n : {name, upper}) {
    const auto pids = FindProcessesByName(n);
    EXPECT_NE(std::find(pids.begin(), pids.end(), getpid()), pids.end()) << n;
  }
  EXPECT_TRUE(FindProcessesByName(name + "x").empty());
  EXPECT_TRUE(FindProcessesByName(name.substr(1)).empty()) << "whole names only";
  EXPECT_TRUE(FindProcessesByName("").empty());
}

TEST(ProcessListTest, KillsEveryProcessOfAName) {
  test::TempDir dir;
  const std::string name = "TvS" + std::to_string(getpid());  // short: fits comm as well
  const fs::path sleeper = Sleeper(dir, name);
  int a = -1, b = -1;
  ASSERT_TRUE(StartProcess(sleeper.string(), {"1000"}, nullptr, &a));
  ASSERT_TRUE(StartProcess(sleeper.string(), {"1000"}, nullptr, &b));
  ASSERT_FALSE(CommandLine(a).empty());
  ASSERT_FALSE(CommandLine(b).empty());

  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::vector<ProcessId> found = FindProcessesByName(lower + ".EXE");
  EXPECT_TRUE(found.empty());
  found = FindProcessesByName(lower);
  std::vector<ProcessId> expected{a, b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  for (ProcessId pid : found) EXPECT_TRUE(KillProcess(pid));
  // Ended but not yet collected by their parent (this test): they no longer run.
  for (int pid : {a, b}) {
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  }
  EXPECT_TRUE(FindProcessesByName(name).empty());
  for (int pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  EXPECT_TRUE(FindProcessesByName(name).empty());
  EXPECT_FALSE(KillProcess(0)) << "never the whole process group";
  EXPECT_FALSE(KillProcess(-1)) << "never every process";
}

// The kernel's short name of a process (comm) holds 15 bytes. A viewer that may not read another
// user's executable link still finds a longer name through the command line.
TEST(ProcessListTest, FindsALongNameOfAProcessWhoseExecutableCannotBeRead) {
  if (geteuid() != 0) GTEST_SKIP() << "looking as another user needs root to change users";
  test::TempDir dir;
  const std::string name = "TelvaneClientHelper";  // 19 bytes; comm is "TelvaneClientHe"
  const fs::path program = Sleeper(dir, name);
  int pid = -1;
  ASSERT_TRUE(StartProcess(program.string(), {"1000"}, nullptr, &pid));
  ASSERT_FALSE(CommandLine(pid).empty());

  // Looked up from a child that has become an unprivileged user: bit 0 set when the name (in
  // another case) finds the process, bit 1 when the 15-byte prefix does, bit 2 when a longer name
  // with that prefix does; 64 when the executable link could still be read.
  const pid_t viewer = fork();
  ASSERT_GE(viewer, 0);
  if (viewer == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(65);
    if (!ReadLink("/proc/" + std::to_string(pid) + "/exe").empty()) _exit(64);
    const auto has = [pid](const std::string& n) {
      const std::vector<ProcessId> found = FindProcessesByName(n);
      return std::find(found.begin(), found.end(), pid) != found.end();
    };
    _exit((has("telvaneclientHELPER") ? 1 : 0) | (has(name.substr(0, 15)) ? 2 : 0) |
          (has(name + "X") ? 4 : 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "1: found by its whole name only";
  Reap(pid);
}

// Waits for a file to appear (the fake opener writes it and renames it into place).
bool WaitForFile(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(ProcessLauncherTest, StartsTheExactProgramInItsWorkingDirectory) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "Program Files" / "My App");
  // A shorter prefix of the path exists as a program too: it must not be the one started.
  const fs::path decoy = Sleeper(dir, "Program");
  const fs::path program = dir.path() / "Program Files" / "My App" / "client app";
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  const fs::path work = dir.path() / "work dir";
  fs::create_directory(work);

  // A descriptor without close-on-exec must not leak into the child.
  const fs::path marker = dir.path() / "marker";
  std::ofstream(marker) << "x";
  const int leaked = open(marker.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 3);
  int pid = -1;
  ASSERT_TRUE(StartProcess(program.string(), {"1000"}, work.c_str(), &pid));
  close(leaked);
  const std::string proc = "/proc/" + std::to_string(pid);
  // The arguments are filled in last, so once they are there the new program is fully in place.
  EXPECT_EQ(CommandLine(pid), (std::vector<std::string>{program.string(), "1000"}));
  EXPECT_EQ(ReadLink(proc + "/exe"), program.string());
  EXPECT_EQ(ReadLink(proc + "/cwd"), work.string());
  // Only the standard descriptors are passed on. (The new program's loader may hold a library
  // open for a moment, so look for the descriptor we left open rather than count them.)
  for (const auto& entry : fs::directory_iterator(proc + "/fd")) {
    const std::string number = entry.path().filename();
    if (number == "0" || number == "1" || number == "2") continue;
    EXPECT_NE(ReadLink(entry.path().string()), marker.string())
        << "descriptor " << number << " leaked";
  }
  Reap(pid);
}

TEST(ProcessLauncherTest, ArgumentsArriveUnchanged) {
  test::TempDir dir;
  const fs::path out = dir.path() / "out";
  const fs::path program = dir.path() / "my tool; rm -rf x";
  std::ofstream(program) << "#!/bin/sh\n"
                            "{ printf '%s\\n' \"$(pwd)\" \"$#\"; printf '%s\\n' \"$@\"; } > '"
                         << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '"
                         << out.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  const std::vector<std::string> args = {"a b", "$(touch pwned)", "`id`", "\"q\"", "", "%1", "*"};
  int pid = -1;
  ASSERT_TRUE(StartProcess(program.string(), args, dir.path().c_str(), &pid));
  ASSERT_TRUE(WaitForFile(out));
  Reap(pid, false);
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> expected = {dir.path().string(), std::to_string(args.size())};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST(ProcessLauncherTest, FailuresAreReported) {
  test::TempDir dir;
  const fs::path sleeper = Sleeper(dir, "s");
  int pid = -1;
  EXPECT_FALSE(StartProcess((dir.path() / "missing").string(), {}, nullptr, &pid));
  EXPECT_FALSE(StartProcess(sleeper.string(), {"1"}, (dir.path() / "no such dir").c_str(), &pid));
  EXPECT_FALSE(StartProcess("sleep", {"1"}, nullptr, &pid)) << "no search in PATH";
  EXPECT_FALSE(StartProcess("", {}, nullptr, &pid));
  // An empty working directory means the current one.
  ASSERT_TRUE(StartProcess(sleeper.string(), {"1000"}, "", &pid));
  ASSERT_FALSE(CommandLine(pid).empty());
  EXPECT_EQ(ReadLink("/proc/" + std::to_string(pid) + "/cwd"), fs::current_path().string());
  Reap(pid);
}

// The signal state a started program begins with, as its /proc/self/status shows it.
struct SignalState {
  unsigned long long ignored = ~0ull;  // SigIgn
  unsigned long long blocked = ~0ull;  // SigBlk
};

SignalState ReadSignalState(const fs::path& statusCopy) {
  SignalState state;
  std::ifstream in(statusCopy);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigIgn:", 0) == 0) state.ignored = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigBlk:", 0) == 0) state.blocked = std::stoull(line.substr(7), nullptr, 16);
  }
  return state;
}

// The installer ignores SIGPIPE (so a closed socket fails a write instead of ending it), and a
// thread may block signals; the programs it starts must begin with the default dispositions and
// an empty mask, or a client writing to a closed pipe would spin on EPIPE instead of ending.
TEST(ProcessLauncherTest, StartedProgramsBeginWithDefaultSignalsAndAnEmptyMask) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "bin");
  const fs::path opener = dir.path() / "bin" / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nexec /bin/cp /proc/self/status \"" << dir.path().string()
                        << "/opener.status.tmp\"\n";
  fs::permissions(opener, fs::perms::owner_all);
  test::ScopedEnv env;
  env.Set("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");

  struct Case {
    std::string name;
    std::function<bool(const fs::path& out)> start;
  };
  const Case cases[] = {
      {"client",
       [&](const fs::path& out) {
         int pid = -1;
         if (!StartProcess("/bin/cp", {"/proc/self/status", out.string()}, nullptr, &pid))
           return false;
         Reap(pid, false);
         return true;
       }},
      {"helper",
       [&](const fs::path& out) {
         return RunHelperProgram("cp", {"/proc/self/status", out.string()}, 20000) == 0;
       }},
      {"opener",
       [&](const fs::path& out) {
         if (!OpenWebAddress("https://example.test/")) return false;
         const fs::path written = dir.path() / "opener.status.tmp";
         if (!WaitForFile(written)) return false;
         // cp fills the file after creating it; the opener is done once the size stays.
         std::error_code ec;
         for (std::uintmax_t last = ~0u;;) {
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
           const std::uintmax_t now = fs::file_size(written, ec);
           if (now == last && now > 0) break;
           last = now;
         }
         fs::rename(written, out);
         return true;
       }},
  };
  struct sigaction previous {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / (c.name + ".status");
    bool started = false;
    // On a thread of its own, whose mask blocks SIGUSR2 (the launcher's caller's mask is what a
    // spawn would pass on).
    std::thread([&] {
      sigset_t block;
      sigemptyset(&block);
      sigaddset(&block, SIGUSR2);
      pthread_sigmask(SIG_BLOCK, &block, nullptr);
      started = c.start(out);
    }).join();
    ASSERT_TRUE(started);
    const SignalState state = ReadSignalState(out);
    EXPECT_EQ(state.ignored & (1ull << (SIGPIPE - 1)), 0u) << std::hex << state.ignored;
    EXPECT_EQ(state.blocked, 0u) << std::hex << state.blocked;
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(WebAddressTest, OpenerGetsTheAddressAsOneArgumentWithoutAShell) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "bin");
  const fs::path out = dir.path() / "args";
  const fs::path opener = dir.path() / "bin" / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$#\" \"$@\" > '"
                        << out.string()
                        << ".tmp'\n"
                           "mv '"
                        << out.string() << ".tmp' '" << out.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  test::ScopedEnv env;
  env.Set("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");

  const std::string address = "https://example.test/a b?x=1&y=$(touch pwned);`touch pwned2`";
  ASSERT_TRUE(OpenWebAddress(address.c_str()));
  ASSERT_TRUE(WaitForFile(out));
  std::ifstream in(out);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, address);
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));

  EXPECT_FALSE(OpenWebAddress(""));
  EXPECT_FALSE(OpenWebAddress(nullptr));
  env.Set("PATH", (dir.path() / "empty").string());
  EXPECT_FALSE(OpenWebAddress("https://example.test/")) << "no opener installed";
}

}  // namespace
}  // namespace telvane
