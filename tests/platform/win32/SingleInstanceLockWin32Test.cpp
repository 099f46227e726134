// The single-instance lock as the named kernel mutex, seen from this process and from another.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "platform/SingleInstanceLock.h"
#include "tests/platform/win32/ChildRoleWin32.h"

namespace telvane {
namespace {

// Child: takes the lock, reports whether it holds it, then waits to be released or ended.
const test::ChildRole kHolder("hold-lock", [](const std::vector<std::string>& p) {
  // Element 0 is the role name, so the arguments start at 1: the lock name, then the two event
  // names, in the order the parent joins them with '|'.
  SingleInstanceLock lock(p.at(1));
  test::TestEvent ready(p.at(2));
  test::TestEvent release(p.at(3));
  // The result is taken before ready is set, and ready is set even when the lock was not obtained,
  // so the parent learns of a failure through exit code 3 and not through a wait that runs out.
  const int code = lock.IsHeld() ? 0 : 3;
  ready.Set();
  release.Wait();
  return code;
});

std::string UniqueMutexName() {
  return "TelvaneSetupInstanceTest-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64());
}

// OpenMutexA never creates the mutex, so asking does not change the answer. The handle must be
// closed again, because an open one would keep the mutex alive after its holder is gone.
bool MutexExists(const std::string& name) {
  HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (h == nullptr) return false;
  CloseHandle(h);
  return true;
}

TEST(SingleInstanceLockWin32Test, TheNamedMutexIsTheLockWithinOneProcess) {
  const std::string name = UniqueMutexName();
  auto first = std::make_unique<SingleInstanceLock>(name);
  EXPECT_TRUE(first->IsHeld());
  EXPECT_FALSE(first->AlreadyExists());
  EXPECT_EQ(first->path(), name);
  EXPECT_TRUE(MutexExists(name)) << "the system knows the mutex by its name";
  {
    SingleInstanceLock second(name);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(second.AlreadyExists());
  }
  EXPECT_TRUE(MutexExists(name)) << "a second holder going does not release the first";
  // The system removes a named mutex with its last handle, so the name disappears only if both
  // second and first have closed theirs.
  first.reset();
  EXPECT_FALSE(MutexExists(name));
  SingleInstanceLock third(name);
  EXPECT_TRUE(third.IsHeld());

  // A mutex name may not contain a backslash beyond a namespace prefix, so creation fails. That
  // must read as neither held nor already existing.
  SingleInstanceLock refused("no\\such\\namespace");
  EXPECT_FALSE(refused.IsHeld());
  EXPECT_FALSE(refused.AlreadyExists());
}

TEST(SingleInstanceLockWin32Test, AnotherProcessHoldsItUntilItEndsHoweverItEnds) {
  const std::string name = UniqueMutexName();
  for (const bool endByForce : {false, true}) {
    test::TestEvent ready(test::TestEvent::UniqueName("ready"));
    test::TestEvent release(test::TestEvent::UniqueName("release"));
    HANDLE child = test::StartChild(
        test::OwnProgram(), "hold-lock|" + name + "|" + ready.name() + "|" + release.name());
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(ready.Wait());
    {
      // The inner block ends this object before the child does; a handle left open here could keep
      // the mutex alive and spoil the check through after.
      SingleInstanceLock second(name);
      EXPECT_TRUE(second.AlreadyExists());
      EXPECT_FALSE(second.IsHeld());
    }
    if (endByForce) {
      TerminateProcess(child, 9);
    } else {
      release.Set();
    }
    // The child's handles are closed by the time its process is signaled, so the lock may be tried
    // again only after this wait.
    ASSERT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    // 99 is neither of the expected codes, so a failed query cannot pass as success.
    DWORD code = 99;
    GetExitCodeProcess(child, &code);
    CloseHandle(child);
    EXPECT_EQ(code, endByForce ? 9u : 0u) << "the child held the lock";
    SingleInstanceLock after(name);
    EXPECT_TRUE(after.IsHeld()) << (endByForce ? "ended by force" : "ended normally");
  }
}

}  // namespace
}  // namespace telvane
