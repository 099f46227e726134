// The demo program end to end: index and files from the package server over HTTPS, written out
// and checked.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Md5.h"
#include "tests/net/NetTestEnvironment.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestProfile.h"

namespace telvane {
namespace {

class DemoProgramTest : public ::testing::Test {
 protected:
  // The server takes its certificate from the same CA that RunDemo names in the profile, so the
  // demo can verify it.
  void SetUp() override {
    const auto& ca = test::NetTestEnvironment::Trusted();
    server_ = std::make_unique<test::PackageServerProcess>(root_.path().string(), ca.cert_file(),
                                                           ca.key_file());
    ASSERT_TRUE(server_->ok()) << server_->error();
  }

  // Runs the demo with a profile pointing at this test's server; returns its exit code.
  int RunDemo(std::string* output) {
    // Written anew for each run, inside the work folder that is deleted with the test.
    const std::string profile = work_ / "profile.json";
    test::TestProfile::Write(profile,
                             {{"manifest_base_url", server_->https_url("/package/")},
                              {"ca_bundle", test::NetTestEnvironment::Trusted().ca_file()}});
    const char* previous = getenv("TELVANE_PROFILE");
    // Copied at once, because changing the environment may invalidate the pointer that getenv
    // returned.
    const std::string saved = previous != nullptr ? previous : "";
    test::EnvironmentVariable::Set("TELVANE_PROFILE", profile);
    // The variable has to be in place before the child starts, since a process receives its
    // environment at launch.
    const int rc = test::ChildProcess::Run({TELVANE_DEMO_PATH, work_ / "installed"}, output);
    test::EnvironmentVariable::Set("TELVANE_PROFILE", saved);
    return rc;
  }

  test::TempDir root_;
  test::TempDir work_;
  std::unique_ptr<test::PackageServerProcess> server_;
};

TEST_F(DemoProgramTest, DownloadsWritesAndVerifiesThePackage) {
  // 17 MiB is one range of 16 MiB and a second of 1 MiB, hence the two requests expected at the
  // end.
  const std::string big = test::PatternBytes(17 * 1024 * 1024, 1);  // goes in ranges
  const std::string small = test::PatternBytes(5000, 2);
  test::WriteFile(root_ / "package/big.7z", big);
  test::WriteFile(root_ / "package/small.7z", small);
  // An index line holds name, size and MD5 separated by spaces; a line that starts with # is a
  // comment.
  test::WriteFile(root_ / "package/index.txt", "# demo package\nbig.7z " +
                                                   std::to_string(big.size()) + " " + Md5::Of(big) +
                                                   "\nsmall.7z 5000 " + Md5::Of(small) + "\n");
  std::string output;
  EXPECT_EQ(RunDemo(&output), 0) << output;
  // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(test::ReadFile(work_ / "installed/big.7z") == big);
  EXPECT_TRUE(test::ReadFile(work_ / "installed/small.7z") == small);
  EXPECT_NE(output.find("begin download " + server_->https_url("/package/big.7z")),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("begin write file " + (work_.path() / "installed" / "small.7z").string()),
            std::string::npos);
  EXPECT_EQ(server_->RequestsFor("/package/big.7z").size(), 2u);  // two 16 MiB ranges
}

TEST_F(DemoProgramTest, RefusesBadIndexesAndReportsBadFiles) {
  struct Case {
    std::string name;
    std::string index;
  };
  const std::string small = test::PatternBytes(100, 3);
  test::WriteFile(root_ / "package/small.7z", small);
  // The first four rows are faults of the index itself. The last two are well formed but do not
  // match the served file, for instance 99 bytes declared for 100. Each must give a nonzero exit
  // code.
  const Case cases[] = {
      {"path leaving the output folder", "../escape.7z 100 " + Md5::Of(small) + "\n"},
      {"nested path", "sub/small.7z 100 " + Md5::Of(small) + "\n"},
      {"missing fields", "small.7z 100\n"},
      {"empty index", "# nothing\n"},
      {"wrong digest", "small.7z 100 " + std::string(32, '0') + "\n"},
      {"wrong size", "small.7z 99 " + Md5::Of(small) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(root_ / "package/index.txt", c.index);
    std::string output;
    EXPECT_NE(RunDemo(&output), 0) << output;
    // The output folder is work_/installed, so ../escape.7z would land directly in work_, which is
    // where this looks.
    EXPECT_FALSE(std::filesystem::exists(work_.path() / "escape.7z"));
  }
}

}  // namespace
}  // namespace telvane
