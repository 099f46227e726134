// The extractor's callback contract: what each answer of the progress callback does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/SevenZipExtractor.h"
#include "platform/WideText.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// A callback whose answers the test chooses; it records what it was told.
class ScriptedCallback : public ProgressCallback {
 public:
  // The default answers accept everything, so a test changes only the answer it studies.
  bool itemCount = true;
  bool itemList = true;
  // Gets the entry name by reference: changing it moves the output, clearing it skips the entry,
  // and returning false stops the extraction.
  std::function<bool(std::wstring&)> itemStart = [](std::wstring&) { return true; };
  bool shouldContinue = true;

  // One line per recorded call, in call order, so a test can compare the whole sequence at once.
  std::vector<std::string> calls;

  bool OnItemCount(std::uint32_t count) override {
    calls.push_back("count " + std::to_string(count));
    return itemCount;
  }
  bool OnItemList(const std::vector<std::wstring>& names,
                  const std::vector<std::uint64_t>& sizes) override {
    std::string text = "list";
    // Names and sizes are parallel lists: the same index belongs to the same entry.
    for (std::size_t i = 0; i < names.size(); ++i) {
      text += " " + WideToUtf8(names[i]) + "=" + std::to_string(sizes[i]);
    }
    calls.push_back(text);
    return itemList;
  }
  void OnTotal(const std::wstring&, std::uint64_t total) override {
    calls.push_back("total " + std::to_string(total));
  }
  bool OnItemStart(const std::wstring&, std::wstring& entry) override {
    // Recorded before itemStart runs, so the line shows the name the extractor offered, not the
    // one the test puts in its place.
    calls.push_back("start " + WideToUtf8(entry));
    return itemStart(entry);
  }
  // Leaves no line in calls, so the expected sequences do not depend on how often the extractor
  // asks.
  bool ShouldContinue(const std::wstring&, std::uint64_t) override { return shouldContinue; }
  void OnItemDone(const std::wstring& path, std::uint64_t size) override {
    // Only the file name is kept, because the folder before it is a temporary one.
    calls.push_back("done " + fs::path(WideToUtf8(path)).filename().string() + " " +
                    std::to_string(size));
  }
  void OnFinished(const std::wstring& path) override {
    calls.push_back("finished " + fs::path(WideToUtf8(path)).filename().string());
  }
};

class SevenZipExtractorTest : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_.path() / "src" / "a.txt", "aaaa");
    test::WriteFile(dir_.path() / "src" / "b.txt", "bbbbbbbb");
    // A fatal failure here keeps the test body from running without an archive. The two files hold
    // 4 and 8 bytes, which gives the total of 12 expected below.
    ASSERT_EQ(
        test::Make7z(archive(), {dir_.path() / "src" / "a.txt", dir_.path() / "src" / "b.txt"}, {}),
        0);
  }
  fs::path archive() const { return dir_.path() / "p.7z"; }
  fs::path out() const { return dir_.path() / "out"; }

  // Runs a new extractor on the fixture's archive, so no state carries over between calls in one
  // test. Each call replaces lines_, so check the printed lines before extracting again.
  int Extract(ScriptedCallback& callback) {
    SevenZipExtractor extractor;
    extractor.SetArchivePath(Utf8ToWide(archive().string()));
    test::StdoutCapture capture;
    const int result = extractor.ExtractArchive(Utf8ToWide(out().string()), &callback);
    lines_ = test::SplitLines(capture.Finish());
    return result;
  }

  test::TempDir dir_;
  std::vector<std::string> lines_;
};

TEST_F(SevenZipExtractorTest, CallsInOrder) {
  ScriptedCallback callback;
  EXPECT_EQ(Extract(callback), 0);
  EXPECT_EQ(callback.calls, (std::vector<std::string>{"count 2", "list a.txt=4 b.txt=8", "total 12",
                                                      "start a.txt", "done a.txt 4", "start b.txt",
                                                      "done b.txt 8", "finished p.7z"}));
}

TEST_F(SevenZipExtractorTest, RefusingCountOrListExtractsNothingButSucceeds) {
  ScriptedCallback noList;
  // The count is still accepted, so the early end comes from the list's answer alone. The result
  // is 0 although not even the target folder is made.
  noList.itemList = false;
  EXPECT_EQ(Extract(noList), 0);
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(SevenZipExtractorTest, RefusingTheCountOnlySkipsTheList) {
  ScriptedCallback noCount;
  noCount.itemCount = false;
  EXPECT_EQ(Extract(noCount), 0);
  // Only the "list" line is absent; the total and both entries follow as in a full run.
  EXPECT_EQ(noCount.calls,
            (std::vector<std::string>{"count 2", "total 12", "start a.txt", "done a.txt 4",
                                      "start b.txt", "done b.txt 8", "finished p.7z"}));
  EXPECT_EQ(test::ReadFile(out() / "a.txt"), "aaaa");
  EXPECT_EQ(test::ReadFile(out() / "b.txt"), "bbbbbbbb");
}

TEST_F(SevenZipExtractorTest, ItemStartCanRenameSkipOrStop) {
  ScriptedCallback rename;
  rename.itemStart = [](std::wstring& entry) {
    // The new name may bring a folder of its own: "renamed/" does not exist beforehand, so the
    // extractor has to create it.
    entry = L"renamed/" + entry;
    return true;
  };
  EXPECT_EQ(Extract(rename), 0);
  EXPECT_EQ(test::ReadFile(out() / "renamed" / "b.txt"), "bbbbbbbb");

  // Each part starts without the target folder, since files of an earlier part would distort the
  // checks: the b.txt extracted by the skip part would break the stop part's last check.
  fs::remove_all(out());
  ScriptedCallback skip;
  skip.itemStart = [](std::wstring& entry) {
    if (entry == L"a.txt") entry.clear();
    return true;
  };
  EXPECT_EQ(Extract(skip), 0);
  EXPECT_FALSE(fs::exists(out() / "a.txt"));
  EXPECT_TRUE(fs::exists(out() / "b.txt"));
  EXPECT_EQ(lines_.front(), "AllDone");  // the skipped entry has no output file

  fs::remove_all(out());
  ScriptedCallback stop;
  stop.itemStart = [](std::wstring& entry) { return entry != L"b.txt"; };
  EXPECT_EQ(Extract(stop), SevenZipExtractor::kErrorCancelled);
  EXPECT_TRUE(fs::exists(out() / "a.txt"));  // written before the stop, kept
  EXPECT_FALSE(fs::exists(out() / "b.txt"));

  fs::remove_all(out());
  ScriptedCallback escape;
  escape.itemStart = [](std::wstring& entry) {
    // Seen from out, "../a.txt" is a.txt directly in the temporary folder, where the last check
    // looks. The name is therefore judged after the callback changed it.
    entry = L"../" + entry;
    return true;
  };
  EXPECT_EQ(Extract(escape), SevenZipExtractor::kErrorUnsafeEntry);
  EXPECT_FALSE(fs::exists(dir_.path() / "a.txt"));
}

TEST_F(SevenZipExtractorTest, ShouldContinueFalseFailsAfterTheFirstEntry) {
  ScriptedCallback callback;
  callback.shouldContinue = false;
  EXPECT_EQ(Extract(callback), SevenZipExtractor::kErrorCancelled);
  // The answer is false from the first question on, yet a.txt is there: it takes effect only once
  // the first entry has been started, and before b.txt is.
  EXPECT_TRUE(fs::exists(out() / "a.txt"));
  EXPECT_FALSE(fs::exists(out() / "b.txt"));
}

TEST_F(SevenZipExtractorTest, FolderInTheWayOfTheParentFails) {
  // A file where the entry's parent folder must go: "创建目录失败" and code 1631.
  test::WriteFile(dir_.path() / "src2" / "sub" / "c.txt", "c");
  // Packs the folder rather than the file, so that the entry has a parent folder to create; the
  // entries of p.7z have none.
  ASSERT_EQ(test::Make7z(dir_.path() / "q.7z", {dir_.path() / "src2" / "sub"}, {}), 0);
  test::WriteFile(out() / "sub", "a file, not a folder");
  // Extract() is not used here because it reads p.7z and splits the output, while this test needs
  // q.7z and the text as printed.
  SevenZipExtractor extractor;
  extractor.SetArchivePath(Utf8ToWide((dir_.path() / "q.7z").string()));
  test::StdoutCapture capture;
  ScriptedCallback callback;
  const int result = extractor.ExtractArchive(Utf8ToWide(out().string()), &callback);
  const std::string text = capture.Finish();
  EXPECT_EQ(result, SevenZipExtractor::kErrorCreateFailed) << text;
  // The closing newline pins the message to the folder itself; a path going on to "/c.txt" would
  // not match.
  EXPECT_NE(text.find("创建目录失败:" + (out() / "sub").string() + "\n"), std::string::npos)
      << text;
  EXPECT_EQ(test::ReadFile(out() / "sub"), "a file, not a folder");
}

}  // namespace
}  // namespace telvane
