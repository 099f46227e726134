// ChildProcess's start options with real programs: the environment a child gets (entries that
// replace inherited ones, names left out), its output into files, and waiting for its own end.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"

namespace telvane::test {
namespace {

class ChildProcessOptionsTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no variable leaks into later tests of this process.
  void TearDown() override {
    for (const char* name : {"TELVANE_CP_KEEP", "TELVANE_CP_REPLACE", "TELVANE_CP_DROP"}) {
      EnvironmentVariable::Remove(name);
    }
  }
};

TEST_F(ChildProcessOptionsTest, EnvironmentEntriesReplaceOrDropInheritedOnes) {
  ASSERT_TRUE(EnvironmentVariable::Set("TELVANE_CP_KEEP", "kept"));
  ASSERT_TRUE(EnvironmentVariable::Set("TELVANE_CP_REPLACE", "old"));
  ASSERT_TRUE(EnvironmentVariable::Set("TELVANE_CP_DROP", "dropped"));
  ChildProcess::Options options;
  options.capture_stdout = true;
  // TELVANE_CP_ADDED exists only in the child's environment, which is why TearDown does not remove
  // it.
  options.environment = {"TELVANE_CP_REPLACE=new", "TELVANE_CP_ADDED=added"};
  options.unset = {"TELVANE_CP_DROP"};
  ChildProcess child;
  ASSERT_TRUE(child.Start({"env"}, options));
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> ours;
  std::string line;
  // The child has already ended, so its output is there to read and no waiting time is needed.
  while (child.ReadLine(line, std::chrono::seconds(0))) {
    // env prints the whole inherited environment; only the test's own names are compared.
    if (line.rfind("TELVANE_CP_", 0) == 0) ours.push_back(line);
  }
  // The order in which env lists variables is not fixed.
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"TELVANE_CP_ADDED=added", "TELVANE_CP_KEEP=kept",
                                            "TELVANE_CP_REPLACE=new"}));
}

TEST_F(ChildProcessOptionsTest, OutputGoesIntoTheNamedFiles) {
  TempDir dir;
  const std::string present = dir / "present";
  const std::string missing = dir / "missing";
  // Only `present` is created, so one ls call writes to both streams: the existing name to
  // standard output and a complaint about the other to standard error.
  ASSERT_EQ(ChildProcess::Run({"touch", present}), 0);
  struct Case {
    const char* name;
    std::string stdoutFile, stderrFile;
  } cases[] = {
      {"separate files", dir / "out", dir / "err"},
      {"one file for both", dir / "both", dir / "both"},
  };
  for (const Case& c : cases) {
    ChildProcess::Options options;
    options.stdout_file = c.stdoutFile;
    options.stderr_file = c.stderrFile;
    ChildProcess child;
    ASSERT_TRUE(child.Start({"ls", present, missing}, options)) << c.name;
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_NE(WEXITSTATUS(status), 0) << c.name;  // one name is missing
    const std::string out = ReadFile(c.stdoutFile);
    const std::string err = ReadFile(c.stderrFile);
    EXPECT_NE(out.find(present + "\n"), std::string::npos) << c.name << ": " << out;
    EXPECT_NE(err.find("missing"), std::string::npos) << c.name << ": " << err;
    // With separate files, neither stream's text may turn up in the other's file; with a shared
    // file both belong there, so this check does not apply.
    if (c.stdoutFile != c.stderrFile) {
      EXPECT_EQ(out.find("missing"), std::string::npos) << c.name << ": " << out;
      EXPECT_EQ(err.find(present + "\n"), std::string::npos) << c.name << ": " << err;
    }
  }
}

TEST_F(ChildProcessOptionsTest, WaitReturnsTheStatusAndKeepsCapturedOutput) {
  ChildProcess::Options options;
  options.capture_stdout = true;
  ChildProcess child;
  // The numbers and line feeds come to 108894 bytes, while a Linux pipe holds 65536 by default.
  // Wait therefore has to take output in while it waits; otherwise seq would block on a full pipe
  // and never end.
  ASSERT_TRUE(child.Start({"seq", "1", "20000"}, options));  // more than a pipe holds
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string line;
  int lines = 0;
  std::string last;
  while (child.ReadLine(line, std::chrono::seconds(0))) {
    ++lines;
    last = line;
  }
  // The count together with the last line shows that nothing was lost between the start and the
  // end of the output.
  EXPECT_EQ(lines, 20000);
  EXPECT_EQ(last, "20000");
  // A process can be reaped only once, so the status has to be remembered from the first Wait.
  EXPECT_EQ(child.Wait(), status);  // ended once; asking again gives the same status
  EXPECT_FALSE(child.running());
}

}  // namespace
}  // namespace telvane::test
