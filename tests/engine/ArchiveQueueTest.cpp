// ArchiveQueue: the order in which the pipelined install downloads, prepares and installs archive
// groups: the largest first, and a later group before an earlier one that is not listed yet when
// the earlier one cannot reach its paths.
#include "engine/ArchiveQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace telvane {
namespace {

TEST(ArchiveQueueTest, DownloadOrderPutsTheLargestGroupsFirst) {
  const struct {
    const char* name;
    std::vector<std::string> staged;
    std::vector<std::int64_t> sizes;
    std::vector<std::size_t> order;
  } cases[] = {
      {"largest first", {"a", "b", "c", "d"}, {10, 50, 20, 40}, {1, 3, 2, 0}},
      {"equal sizes keep manifest order", {"a", "b", "c"}, {30, 30, 30}, {0, 1, 2}},
      {"a shared staged path adds its files up and keeps them together",
       {"a", "b", "a", "c"},
       {20, 30, 15, 25},
       {0, 2, 1, 3}},
      {"no files", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArchiveQueue(c.staged, c.sizes).DownloadOrder(), c.order);
  }
}

// Preparing goes before installing; among the tasks of one kind the largest group goes first.
TEST(ArchiveQueueTest, WorkersTakeTheLargestReadyGroupFirst) {
  ArchiveQueue queue({"a/0", "a/1", "a/2", "a/3"}, {10, 30, 20, 40});
  for (std::size_t g = 0; g < 4; ++g) {
    queue.Expect(g, {"/i/a", "/i/temp/a/" + std::to_string(g)});
  }
  const auto claims = [](std::size_t g) {
    const std::string file = "/i/a/" + std::to_string(g);
    return std::vector<std::string>{file, file + ".tmp", "/i/temp/a/" + std::to_string(g)};
  };
  std::vector<std::pair<std::size_t, bool>> handedOut;
  ArchiveQueue::Task task;
  queue.Ended(0);
  queue.Ended(3);
  queue.Ended(1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(queue.Next(task));
    handedOut.emplace_back(task.group, task.install);
    if (!task.install) queue.Prepared(task.group, claims(task.group));
  }
  // Group 2 is still downloading: 3 waits for it (2 can reach folder a), 0 and 1 do not.
  ASSERT_TRUE(queue.Next(task));
  handedOut.emplace_back(task.group, task.install);
  queue.Ended(2);
  ASSERT_TRUE(queue.Next(task));
  handedOut.emplace_back(task.group, task.install);
  queue.Prepared(2, claims(2));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(queue.Next(task));
    handedOut.emplace_back(task.group, task.install);
  }
  const std::vector<std::pair<std::size_t, bool>> expected = {
      {3, false}, {1, false}, {0, false}, {1, true}, {2, false}, {3, true}, {2, true}, {0, true}};
  EXPECT_EQ(handedOut, expected);
}

// The earlier group (staged at a/x.bin) has not ended its download; the later one is listed with
// `later`. Whether the later one is handed out to be installed, or reported waiting for its turn.
TEST(ArchiveQueueTest, ALaterGroupStartsBeforeAnEarlierUnlistedOneOnlyOutsideItsReach) {
  const struct {
    const char* name;
    std::vector<std::string> earlierReach;  // empty: never given
    std::vector<std::string> later;
    bool startsFirst;
  } cases[] = {
      {"other folder", {"/i/a", "/i/temp/a/x.bin"}, {"/i/b/y.bin", "/i/b/y.bin.tmp"}, true},
      {"the earlier's folder",
       {"/i/a", "/i/temp/a/x.bin"},
       {"/i/a/y.bin", "/i/a/y.bin.tmp"},
       false},
      {"below the earlier's folder", {"/i/a", "/i/temp/a/x.bin"}, {"/i/a/s/y.bin"}, false},
      {"above the earlier's folder", {"/i/a/s", "/i/temp/a/s/x.bin"}, {"/i/a"}, false},
      {"earlier at the top of the install folder", {"/i/", "/i/temp/x.bin"}, {"/i/b/y.bin"}, false},
      {"reach not given", {}, {"/i/b/y.bin", "/i/b/y.bin.tmp"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveQueue queue({"a/x.bin", "b/y.bin"}, {10, 10});
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool returned = false;
    queue.SetWaitingHook([&](std::size_t group) {
      std::lock_guard<std::mutex> lock(mutex);
      waiting = waiting || group == 1;
      changed.notify_all();
    });
    if (!c.earlierReach.empty()) queue.Expect(0, c.earlierReach);
    queue.Expect(1, {"/i/b", "/i/temp/b/y.bin"});
    queue.Ended(1);
    ArchiveQueue::Task task;
    ASSERT_TRUE(queue.Next(task));
    EXPECT_EQ(task.group, 1u);
    EXPECT_FALSE(task.install);
    queue.Prepared(1, c.later);

    // A group that has to wait ends the queue, so Next returns instead of waiting for group 0.
    std::thread stopper([&] {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return waiting || returned; });
      const bool stop = !returned;
      lock.unlock();
      if (stop) queue.Stop();
    });
    const bool handedOut = queue.Next(task);
    {
      std::lock_guard<std::mutex> lock(mutex);
      returned = true;
      changed.notify_all();
    }
    stopper.join();
    EXPECT_EQ(handedOut, c.startsFirst);
    EXPECT_EQ(waiting, !c.startsFirst);
    if (handedOut) {
      EXPECT_EQ(task.group, 1u);
      EXPECT_TRUE(task.install);
    }
  }
}

}  // namespace
}  // namespace telvane
