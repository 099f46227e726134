// LinkSafeTree on Linux: with a link planted where a folder or a file of the tree is expected,
// every operation either replaces the link itself or names nothing, and what the link points at is
// never written, renamed, removed or read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/LinkSafeTree.h"
#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeSnapshot.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// Sets up files with plain library calls, which do follow links, so it is used on real folders and
// not through a planted link.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

using test::ReadFile;

// Takes ownership of the stream. A null stream gives false, so a refused NewFile shows up as a
// failed expectation. fclose stands first in the last expression so that the stream is closed even
// after a short write, and because closing can report a late write error.
bool WriteAndClose(std::FILE* out, const std::string& text) {
  if (out == nullptr) return false;
  const bool wrote = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && wrote;
}

// Gives each test a fresh temporary folder with two siblings: root, where the tree is opened, and
// outside, which holds the files that planted links point at. Tests compare outside before and
// after, or look there for things that should not have appeared.
class LinkSafeTreeTest : public testing::Test {
 public:
  void SetUp() override {
    root_ = dir_.path() / "root";
    outside_ = dir_.path() / "outside";
    Write(outside_ / "victim.txt", "outside file\n");
    Write(outside_ / "sub" / "inner.txt", "inner\n");
    fs::create_directories(root_);
  }
  // The tree takes full paths rather than ones relative to its root, so the tests build them here.
  std::string In(const std::string& relative) const { return (root_ / relative).string(); }

  test::TempDir dir_;
  fs::path root_;
  fs::path outside_;
};

// Each case plants links, runs one operation and says what must hold inside the tree afterwards;
// in every case the outside folder is unchanged.
TEST_F(LinkSafeTreeTest, NoOperationPassesThroughALinkBelowTheRoot) {
  struct Case {
    const char* name;
    // Runs before the tree is opened and creates the links inside root.
    std::function<void(const fs::path& root, const fs::path& outside)> plant;
    // Receives the fixture as t because the lambdas in the table capture nothing.
    std::function<void(const LinkSafeTree& tree, LinkSafeTreeTest& t)> run;
  };
  const Case cases[] = {
      {"folder link replaced by a folder for a new file",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directory_symlink(outside, root / "res");
       },
       [](const LinkSafeTree& tree, LinkSafeTreeTest& t) {
         // Two things happen in one call: the link res gives way to a real folder, and the missing
         // lang folder is made inside it.
         EXPECT_TRUE(WriteAndClose(tree.NewFile(t.In("res/lang/readme.txt")), "new\n"));
         EXPECT_FALSE(fs::is_symlink(t.root_ / "res"));
         EXPECT_EQ(ReadFile(t.root_ / "res" / "lang" / "readme.txt"), "new\n");
       }},
      {"link deep in the path replaced by MakeFolders",
       [](const fs::path& root, const fs::path& outside) {
         // Here a is a real folder and only b is a link, so every part of the path has to be
         // checked, not just the first.
         fs::create_directories(root / "a");
         fs::create_directory_symlink(outside, root / "a" / "b");
       },
       [](const LinkSafeTree& tree, LinkSafeTreeTest& t) {
         bool made = false;
         EXPECT_EQ(tree.MakeFolders(t.In("a/b/c"), &made), 0);
         EXPECT_TRUE(made);
         // symlink_status does not follow a link in the last part of the path, so a link to a
         // folder would not pass as the folder c.
         EXPECT_TRUE(fs::is_directory(fs::symlink_status(t.root_ / "a" / "b" / "c")));
         EXPECT_FALSE(fs::is_symlink(t.root_ / "a" / "b"));
       }},
      {"file link replaced as itself",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_symlink(outside / "victim.txt", root / "x.dll");
       },
       [](const LinkSafeTree& tree, LinkSafeTreeTest& t) {
         EXPECT_TRUE(WriteAndClose(tree.NewFile(t.In("x.dll")), "mine\n"));
         EXPECT_FALSE(fs::is_symlink(t.root_ / "x.dll"));
         EXPECT_EQ(ReadFile(t.root_ / "x.dll"), "mine\n");
       }},
      {"rename over a link replaces the link",
       [](const fs::path& root, const fs::path& outside) {
         Write(root / "x.dll.tmp", "verified\n");
         fs::create_symlink(outside / "victim.txt", root / "x.dll");
       },
       [](const LinkSafeTree& tree, LinkSafeTreeTest& t) {
         // The content check matters as much as the link check: x.dll must now hold the renamed
         // file, while victim.txt keeps its own text.
         EXPECT_EQ(tree.Rename(t.In("x.dll.tmp"), t.In("x.dll")), 0);
         EXPECT_EQ(ReadFile(t.root_ / "x.dll"), "verified\n");
         EXPECT_FALSE(fs::is_symlink(t.root_ / "x.dll"));
       }},
      {"rename through a folder link moves nothing out",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directory_symlink(outside, root / "staged");
       },
       [](const LinkSafeTree& tree, LinkSafeTreeTest& t) {
         // The source exists when the link is followed, so an ordinary rename would succeed and
         // take victim.txt out of the outside folder.
         EXPECT_NE(tree.Rename(t.In("staged/victim.txt"), t.In("taken.txt")), 0);
         EXPECT_FALSE(fs::exists(t.root_ / "taken.txt"));
       }},
      {"remove and remove-all take the link, not its target",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directory_symlink(outside, root / "dirlink");
         fs::create_symlink(outside / "victim.txt", root / "filelink");
         fs::create_directories(root / "tree");
         fs::create_directory_symlink(outside, root / "tree" / "inner");
       },
       [](const LinkSafeTree& tree, LinkSafeTreeTest& t) {
         // A path that leads through a link names nothing in the tree, and removing nothing counts
         // as success. Result 0 therefore does not mean a file was deleted; the snapshot
         // comparison shows that victim.txt and sub are still there.
         EXPECT_EQ(tree.Remove(t.In("dirlink/victim.txt")), 0);
         EXPECT_EQ(tree.RemoveAll(t.In("dirlink/sub")), 0);
         EXPECT_EQ(tree.Remove(t.In("filelink")), 0);
         // The link sits inside the folder being removed, so the recursive walk must delete it
         // without descending into it.
         EXPECT_EQ(tree.RemoveAll(t.In("tree")), 0);
         EXPECT_EQ(tree.RemoveAll(t.In("dirlink")), 0);
         // Asking for the status of the link itself matters, because exists on the plain path
         // follows links and would report on the target instead.
         EXPECT_FALSE(fs::exists(fs::symlink_status(t.root_ / "filelink")));
         EXPECT_FALSE(fs::exists(fs::symlink_status(t.root_ / "tree")));
         EXPECT_FALSE(fs::exists(fs::symlink_status(t.root_ / "dirlink")));
       }},
      {"nothing is read or seen through a link",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directory_symlink(outside, root / "dirlink");
         fs::create_symlink(outside / "victim.txt", root / "filelink");
       },
       [](const LinkSafeTree& tree, LinkSafeTreeTest& t) {
         EXPECT_EQ(tree.OpenRead(t.In("dirlink/victim.txt")), nullptr);
         EXPECT_EQ(tree.OpenRead(t.In("filelink")), nullptr);
         // A link as the last part of the path is reported as kLink, but anything behind a link is
         // kMissing, even though the file is there.
         EXPECT_EQ(tree.KindOf(t.In("dirlink/victim.txt")), LinkSafeTree::Kind::kMissing);
         EXPECT_EQ(tree.KindOf(t.In("filelink")), LinkSafeTree::Kind::kLink);
         EXPECT_EQ(tree.KindOf(t.In("dirlink")), LinkSafeTree::Kind::kLink);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case planted or made; remove_all deletes links without following
    // them, so outside survives the reset.
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.plant(root_, outside_);
    // Taken after planting, so any difference later comes from the operation under test.
    const auto before = test::TreeSnapshot(outside_);
    {
      // The root is given with a trailing slash here and without one in the other tests; both
      // forms must work. The block ends the tree's life before the second snapshot.
      const LinkSafeTree tree(root_.string() + "/");
      ASSERT_EQ(tree.Error(), 0);
      c.run(tree, *this);
    }
    EXPECT_EQ(test::TreeSnapshot(outside_), before);
  }
}

// The root is the caller's choice: a link above it or as the root itself is followed once, when
// the tree is opened; paths outside it, or climbing out of it, are refused.
TEST_F(LinkSafeTreeTest, TheRootIsResolvedOnceAndPathsStayBelowIt) {
  fs::create_directories(dir_.path() / "real");
  // The root path leads through the link parent, and install does not exist yet: opening the tree
  // has to follow the link and make the folder inside real.
  fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "parent");
  const std::string root = (dir_.path() / "parent" / "install").string();
  const LinkSafeTree tree(root);
  ASSERT_EQ(tree.Error(), 0);
  EXPECT_TRUE(WriteAndClose(tree.NewFile(root + "/bin/a.txt"), "a\n"));
  EXPECT_EQ(ReadFile(dir_.path() / "real" / "install" / "bin" / "a.txt"), "a\n");

  EXPECT_TRUE(tree.Contains(root));
  EXPECT_TRUE(tree.Contains(root + "/x/./y"));
  // The path shares the root's text but names a sibling, installx, so containment has to be judged
  // by whole path parts and not by a string prefix.
  EXPECT_FALSE(tree.Contains(root + "x"));
  EXPECT_FALSE(tree.Contains(root + "/../outside/victim.txt"));
  EXPECT_EQ(tree.NewFile(root + "/../escape.txt"), nullptr);
  // A path outside the root is reported as EXDEV, which callers can tell apart from ENOTDIR for a
  // file in the way and EBUSY for the root itself.
  EXPECT_EQ(tree.MakeFolders((outside_ / "new").string()), EXDEV);
  // This is where "/../escape.txt" would have landed, since the parent of install is real.
  EXPECT_FALSE(fs::exists(dir_.path() / "real" / "escape.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "new"));
  EXPECT_EQ(tree.RemoveAll(root), EBUSY) << "the root itself is never removed";

  // A file where a folder is needed is no link: it stays and the call fails.
  Write(dir_.path() / "real" / "install" / "file", "x");
  EXPECT_EQ(tree.MakeFolders(root + "/file/sub"), ENOTDIR);
  EXPECT_EQ(ReadFile(dir_.path() / "real" / "install" / "file"), "x");
}

// Callers on several threads make folders that share a parent none of them has made yet: each
// call succeeds whichever thread makes the shared folder first.
// Opened to look only, a missing root stays missing and the tree fails; an existing one opens.
TEST_F(LinkSafeTreeTest, ExistingOnlyNeverMakesTheRoot) {
  // Two missing levels, so creating even the upper one would be noticed.
  const fs::path missing = dir_.path() / "missing" / "deeper";
  const LinkSafeTree absent(missing.string(), LinkSafeTree::Opening::kExistingOnly);
  EXPECT_NE(absent.Error(), 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
  // A tree that failed to open still answers queries, reporting everything asked of it here as
  // missing.
  EXPECT_EQ(absent.KindOf((missing / "x").string()), LinkSafeTree::Kind::kMissing);
  Write(root_ / "x", "x\n");
  const LinkSafeTree present(root_.string(), LinkSafeTree::Opening::kExistingOnly);
  EXPECT_EQ(present.Error(), 0);
  EXPECT_EQ(present.KindOf(In("x")), LinkSafeTree::Kind::kFile);
  // The default still makes the root with its parents.
  const LinkSafeTree made(missing.string());
  // This default opening has to come last, because it creates the very folders whose absence was
  // checked above.
  EXPECT_EQ(made.Error(), 0);
  EXPECT_TRUE(fs::is_directory(missing));
}

// In each of 400 rounds four threads race to make the same new parent and then a child of their
// own, such as shared7/0 to shared7/3. A thread that finds the parent just made by another must
// carry on rather than report that it already exists.
TEST_F(LinkSafeTreeTest, FoldersMadeAtOnceByManyThreadsAllSucceed) {
  const LinkSafeTree tree(root_.string());
  ASSERT_EQ(tree.Error(), 0);
  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  // The outer vector has its full size before any thread starts and each thread appends only to
  // its own element, so no lock is needed.
  std::vector<std::vector<int>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        results[t].push_back(
            tree.MakeFolders(In("shared" + std::to_string(r) + "/" + std::to_string(t))));
      }
    });
  }
  // Results are read only after every thread has finished; by then each has stored exactly one
  // code per round, so both indexes below are valid.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_EQ(results[t][r], 0) << "thread " << t << ", round " << r;
      EXPECT_TRUE(fs::is_directory(root_ / ("shared" + std::to_string(r)) / std::to_string(t)));
    }
  }
}

}  // namespace
}  // namespace telvane
