/*
 * Checks that a named lock file admits one holder at a time, both between objects in one process
 * and between processes. The fixture points XDG_RUNTIME_DIR at a temporary folder, so the lock
 * files are expected there. For the cross-process cases, StartHolder forks a child that takes the
 * lock, ReadReport fetches its one-byte verdict, and Finish ends and reaps it, in that order for
 * each child.
 */
#include "platform/SingleInstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

class SingleInstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("XDG_RUNTIME_DIR", runtime_.path().string()); }
  test::TempDir runtime_;
  test::ScopedEnv env_;
};

TEST_F(SingleInstanceLockTest, SecondHolderSeesTheFirstUntilItIsGone) {
  auto first = std::make_unique<SingleInstanceLock>("Telvane_Setup_Mutex");
  EXPECT_TRUE(first->IsHeld());
  EXPECT_FALSE(first->AlreadyExists());
  EXPECT_EQ(first->path(), (runtime_.path() / "Telvane_Setup_Mutex.lock").string());
  {
    SingleInstanceLock second("Telvane_Setup_Mutex");
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(second.AlreadyExists());
    SingleInstanceLock other("Another");
    EXPECT_TRUE(other.IsHeld());
  }
  first.reset();
  SingleInstanceLock third("Telvane_Setup_Mutex");
  EXPECT_TRUE(third.IsHeld());
  EXPECT_FALSE(third.AlreadyExists());
}

TEST_F(SingleInstanceLockTest, NamesBecomePlainFileNames) {
  SingleInstanceLock lock("Global\\my/../mutex name");
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_EQ(lock.path(), (runtime_.path() / "Global_my_.._mutex_name.lock").string());
  // Dots alone would name a folder, so an underscore goes in front: ".." becomes "_..", and the
  // suffix makes it "_...lock".
  SingleInstanceLock dotted("..");
  EXPECT_TRUE(dotted.IsHeld());
  EXPECT_EQ(dotted.path(), (runtime_.path() / "_...lock").string());
}

TEST_F(SingleInstanceLockTest, NoSafeFolderMeansNeitherHeldNorExisting) {
  // TMPDIR is the fallback when the runtime folder is unusable, so both must point nowhere. A lock
  // that cannot be created must not be taken for a second instance.
  test::ScopedEnv env;
  env.Set("XDG_RUNTIME_DIR", (runtime_.path() / "missing").string());
  env.Set("TMPDIR", (runtime_.path() / "missing-too").string());
  SingleInstanceLock lock("x");
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_FALSE(lock.AlreadyExists());
}

// Child process protocol over two pipes: the child takes the lock, reports whether it holds it,
// then waits for a byte from the parent before it exits (or is killed).
struct Child {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;
};

Child StartHolder(const char* name) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(down[1]);
    close(up[0]);
    SingleInstanceLock lock(name);
    const char report = lock.IsHeld() ? 'H' : (lock.AlreadyExists() ? 'E' : '?');
    if (write(up[1], &report, 1) != 1) _exit(2);
    char go;
    if (read(down[0], &go, 1) < 0) _exit(3);
    // _exit runs no destructors, so even a child that ends normally gives up the lock only through
    // the end of its process. It also keeps the forked copy from going on with the test run.
    _exit(0);
  }
  close(down[0]);
  // The parent's copy of the write end must go, or ReadReport would block forever on a child that
  // died without reporting instead of getting end of file and returning 0.
  close(up[1]);
  return {pid, down[1], up[0]};
}

char ReadReport(const Child& child) {
  char report = 0;
  return read(child.fromChild, &report, 1) == 1 ? report : 0;
}

void Finish(Child& child, bool kill9) {
  if (kill9) {
    kill(child.pid, SIGKILL);
  } else {
    const char go = 'g';
    EXPECT_EQ(write(child.toChild, &go, 1), 1);
  }
  int status = 0;
  // Waiting here means the process is really gone when Finish returns, so the caller can take the
  // lock at once without a race.
  EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
  close(child.toChild);
  close(child.fromChild);
}

TEST_F(SingleInstanceLockTest, ExcludesOtherProcesses) {
  {
    SingleInstanceLock mine("shared");
    ASSERT_TRUE(mine.IsHeld());
    Child child = StartHolder("shared");
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ReadReport(child), 'E');
    Finish(child, false);
  }
  // Now the child holds it and this process is the second instance, until the child ends.
  for (bool kill9 : {false, true}) {
    SCOPED_TRACE(kill9 ? "killed" : "exited");
    Child child = StartHolder("shared");
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(ReadReport(child), 'H');
    {
      SingleInstanceLock second("shared");
      EXPECT_TRUE(second.AlreadyExists());
      EXPECT_FALSE(second.IsHeld());
    }
    Finish(child, kill9);
    SingleInstanceLock after("shared");
    EXPECT_TRUE(after.IsHeld()) << "the lock is released however the holder ends";
  }
}

}  // namespace
}  // namespace telvane
