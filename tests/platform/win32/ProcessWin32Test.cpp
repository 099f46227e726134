// Process list, launcher, arguments and exit of the Windows layer, with copies of this program as
// the processes to find, start and end.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CommandLineSplitter.h"
#include "platform/ProcessArguments.h"
#include "platform/ProcessExit.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProcessList.h"
#include "platform/SystemPaths.h"
#include "tests/platform/win32/ChildRoleWin32.h"

namespace telvane {
namespace {

// Child: waits until the event is set (or it is ended).
const test::ChildRole kWaiter("wait", [](const std::vector<std::string>& p) {
  // The event names follow the role in the order StartWaiter joins them. at() throws when one is
  // missing, so a malformed role cannot wait on a wrong event.
  test::TestEvent ready(p.at(1));
  test::TestEvent release(p.at(2));
  // Set only after both events exist here, so once StartWaiter sees it the child is about to wait
  // for its release.
  ready.Set();
  release.Wait();
  return 0;
});

// Child: writes its arguments (one a line) and its working directory into the file.
const test::ChildRole kReporter("report", [](const std::vector<std::string>& p) {
  std::ofstream out(p.at(1), std::ios::binary);
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  out << cwd << '\n';
  // The brackets make an empty argument visible as "[]" and keep blanks at either end; the test
  // cuts them off again.
  for (const std::string& arg : GetProcessArguments()) out << '[' << arg << "]\n";
  // The file is closed before the event is set, because the parent reads it as soon as the event
  // arrives. The stream still remembers a failed write for the exit code.
  out.close();
  test::TestEvent done(p.at(2));
  done.Set();
  return out ? 0 : 1;
});

// Child: ends through EndProcess while another thread is busy; a static object's destructor
// would leave a mark file if it ran.
struct MarkOnDestruction {
  // Empty in every process except the "end" child, so the destructor of g_mark writes nothing when
  // the test program itself exits.
  std::string path;
  ~MarkOnDestruction() {
    if (!path.empty()) std::ofstream(path) << "destructor ran";
  }
};
MarkOnDestruction g_mark;
const test::ChildRole kEnder("end", [](const std::vector<std::string>& p) -> int {
  g_mark.path = p.at(1);
  std::thread busy([] {
    for (;;) Sleep(1000);
  });
  // Destroying a std::thread that is still joinable would call std::terminate, and this one never
  // finishes, so it is detached.
  busy.detach();
  // The lambda has no return statement after this call, so it relies on EndProcess not coming
  // back.
  EndProcess(std::stoi(p.at(2)));
});

class ProcessWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps folders apart when two tests of one process start within the same clock
    // tick.
    dir_ = GetTempFolder() + "telvane-process-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
  }
  void TearDown() override {
    // Windows does not delete the file of a running program, so each child is ended and waited for
    // before the copies are deleted. For a child that has already ended, TerminateProcess merely
    // fails.
    for (HANDLE h : children_) {
      TerminateProcess(h, 0);
      WaitForSingleObject(h, 60000);
      CloseHandle(h);
    }
    for (const std::string& f : files_) DeleteFileA(f.c_str());
    // RemoveDirectoryA takes only empty folders, hence files first, then the inner folders, then
    // dir_.
    for (const std::string& d : dirs_) RemoveDirectoryA(d.c_str());
    RemoveDirectoryA(dir_.c_str());
  }

  // A copy of this program under the given file name in the test folder.
  std::string CopyOfSelf(const std::string& name) {
    const std::string path = dir_ + "\\" + name;
    EXPECT_TRUE(CopyFileA(test::OwnProgram().c_str(), path.c_str(), TRUE));
    files_.push_back(path);
    return path;
  }

  // Starts a waiting child from `program`; returns its id once it runs.
  DWORD StartWaiter(const std::string& program, const test::TestEvent& release) {
    // Each waiter gets a ready event of its own, so a second child cannot be taken as started
    // because the first one was.
    test::TestEvent ready(test::TestEvent::UniqueName("ready"));
    HANDLE h = test::StartChild(program, "wait|" + ready.name() + "|" + release.name());
    EXPECT_NE(h, nullptr);
    if (h == nullptr) return 0;
    children_.push_back(h);
    EXPECT_TRUE(ready.Wait());
    return GetProcessId(h);
  }

  std::string dir_;
  std::vector<HANDLE> children_;
  std::vector<std::string> files_;
  std::vector<std::string> dirs_;
};

TEST_F(ProcessWin32Test, FindsProcessesByExecutableNameInAnyCaseAndEndsThemAll) {
  // The process id in the name keeps waiters of another run on the same machine out of the search
  // results.
  const std::string name = "TvWaiter" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::string program = CopyOfSelf(name);
  test::TestEvent release(test::TestEvent::UniqueName("release"));
  std::vector<ProcessId> started = {static_cast<ProcessId>(StartWaiter(program, release)),
                                    static_cast<ProcessId>(StartWaiter(program, release))};
  // The vectors are compared element by element, and ids need not rise in the order of starting.
  // The checks thus expect FindProcessesByName to return ascending ids.
  std::sort(started.begin(), started.end());

  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  });
  EXPECT_EQ(FindProcessesByName(name), started);
  EXPECT_EQ(FindProcessesByName(upper), started) << "the name matches without regard to case";
  EXPECT_TRUE(FindProcessesByName("TvWaiter").empty()) << "the whole file name must match";
  EXPECT_TRUE(FindProcessesByName("").empty());

  for (ProcessId pid : started) EXPECT_TRUE(KillProcess(pid));
  for (HANDLE h : children_) {
    ASSERT_EQ(WaitForSingleObject(h, 60000), WAIT_OBJECT_0);
    // Starts at 99 so that a failed query cannot pass as exit code 0.
    DWORD code = 99;
    GetExitCodeProcess(h, &code);
    EXPECT_EQ(code, 0u) << "ended with exit code 0";
  }
  EXPECT_TRUE(FindProcessesByName(name).empty());
  EXPECT_FALSE(KillProcess(0));
  EXPECT_FALSE(KillProcess(-4));
}

TEST_F(ProcessWin32Test, CurrentProcessIsFoundUnderItsOwnName) {
  const std::string self = test::OwnProgram();
  // Keeps what follows the last backslash. Without one, rfind gives npos, and npos + 1 wraps to 0,
  // which keeps the whole name.
  const std::vector<ProcessId> found = FindProcessesByName(self.substr(self.rfind('\\') + 1));
  EXPECT_NE(std::find(found.begin(), found.end(), CurrentProcessId()), found.end());
  EXPECT_EQ(CurrentProcessId(), static_cast<ProcessId>(GetCurrentProcessId()));
}

TEST_F(ProcessWin32Test, StartsExactlyTheQuotedPathWithArgumentsWholeInTheWorkingDirectory) {
  // A folder with a blank, and a shorter program that the unquoted path would start instead.
  const std::string spaced = dir_ + "\\Program Files";
  ASSERT_TRUE(CreateDirectoryA(spaced.c_str(), nullptr));
  dirs_.push_back(spaced);
  const std::string decoy = CopyOfSelf("Program.exe");
  const std::string program = spaced + "\\client.exe";
  ASSERT_TRUE(CopyFileA(test::OwnProgram().c_str(), program.c_str(), TRUE));
  files_.push_back(program);
  const std::string report = dir_ + "\\report.txt";
  files_.push_back(report);
  test::TestEvent done(test::TestEvent::UniqueName("done"));

  // StartProcess is given no role, so the role travels in the environment that the child inherits.
  // It is cleared right after the start so that later children do not pick it up.
  SetEnvironmentVariableA("TELVANE_TEST_CHILD", ("report|" + report + "|" + done.name()).c_str());
  // These texts break careless quoting: a blank, nothing at all, a quote, and backslashes. The
  // system's splitter halves backslashes only in front of a quote, so those in back\\"slash must
  // be doubled while those in \\server\share stay as they are.
  const std::vector<std::string> args = {
      "plain",           "two words",        "", "quote\"inside", "trailing\\",
      "back\\\\\"slash", "\\\\server\\share"};
  int pid = 0;
  const bool started = StartProcess(program, args, spaced.c_str(), &pid);
  SetEnvironmentVariableA("TELVANE_TEST_CHILD", nullptr);
  ASSERT_TRUE(started);
  // The handle permits waiting only, so TearDown cannot terminate this child and waits for it to
  // finish by itself. A null handle means that it can no longer be opened, and nothing is kept.
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h != nullptr) children_.push_back(h);
  ASSERT_TRUE(done.Wait());

  std::ifstream in(report, std::ios::binary);
  std::string cwd;
  std::getline(in, cwd);
  EXPECT_EQ(cwd, spaced);
  std::vector<std::string> seen;
  // "[two words]" has 11 characters, so substr(1, 9) gives the argument back; "[]" gives substr(1,
  // 0), the empty one.
  for (std::string line; std::getline(in, line);) seen.push_back(line.substr(1, line.size() - 2));
  ASSERT_EQ(seen.size(), args.size() + 1);
  // The child's own name for itself shows that client.exe ran and not the decoy Program.exe.
  EXPECT_EQ(seen[0], program);
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), args);

  EXPECT_FALSE(StartProcess(dir_ + "\\missing.exe", {}, nullptr));
  EXPECT_FALSE(StartProcess("", {}, nullptr));
}

TEST_F(ProcessWin32Test, OwnArgumentsAreTheSystemsSplitOfTheCommandLine) {
  const std::vector<std::string> args = GetProcessArguments();
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(args.size(), static_cast<std::size_t>(count));
  // The project's own splitter reads the same line the same way.
  const std::vector<std::wstring> split = SplitCommandLine(GetCommandLineW());
  ASSERT_EQ(split.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(split[static_cast<std::size_t>(i)], argv[i]);
  // CommandLineToArgvW returns the array and its strings as one block, so a single LocalFree
  // releases both, after the last use of argv.
  LocalFree(argv);
}

TEST_F(ProcessWin32Test, EndProcessEndsAtOnceWithTheCodeAndNoDestructor) {
  const std::string mark = dir_ + "\\mark.txt";
  files_.push_back(mark);
  HANDLE h = test::StartChild(test::OwnProgram(), "end|" + mark + "|7");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(WaitForSingleObject(h, 60000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(GetFileAttributesA(mark.c_str()), INVALID_FILE_ATTRIBUTES)
      << "no static destructor ran";
}

}  // namespace
}  // namespace telvane
