// Allocations driven by outside input, watched with AllocationWatch (this binary replaces the
// global operator new): a version resource that claims more than its file holds is not allocated,
// and an allocation failure inside the analytics client's transfer callbacks fails the upload
// instead of unwinding through libcurl.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/TransferLibrary.h"
#include "telemetry/AnalyticsHttpClient.h"
#include "telemetry/SystemFacts.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/telemetry/AllocationWatch.h"

namespace telvane {
namespace {

using test::AllocationWatch;

// A 692-byte PE file whose resource section claims 64 MiB of raw data and whose version entry
// claims a 64 MiB block inside it.
const std::string kClaims64MiB =
    std::string(TELVANE_SOURCE_DIR) + "/tests/telemetry/fixtures/version-claims-64mib.exe";

TEST(PeVersionAllocationTest, SizesClaimedBeyondTheFileAreNeverAllocated) {
  ASSERT_EQ(std::filesystem::file_size(kClaims64MiB), 692u);
  AllocationWatch watch;
  EXPECT_EQ(GetFileVersionString(kClaims64MiB), "");
  // The file stream's own buffer is the largest thing a 692-byte file may cost.
  EXPECT_LT(watch.largest(), 64u * 1024u);
}

class AnalyticsClientAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TransferLibrary::Init());
    server_ = std::make_unique<test::PackageServerProcess>(root_.path().string());
    ASSERT_TRUE(server_->ok()) << server_->error();
  }
  test::TempDir root_;
  std::unique_ptr<test::PackageServerProcess> server_;
};

// Every request of 2 KiB or more fails while the upload runs: the long answer body, or the long
// Location header of a redirect, cannot be collected and the upload fails with an error text.
TEST_F(AnalyticsClientAllocationTest, CollectorAllocationFailuresFailTheUpload) {
  struct Case {
    std::string name;
    std::string faults;
  };
  const Case cases[] = {
      {"answer body", "{}"},
      {"answer header",
       R"({"/__echo": {"redirect_to": "/)" + std::string(3000, 'r') + R"(", "status": 302}})"},
  };
  const std::string body(4096, 'b');  // echoed back in the answer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->SetFaults(c.faults));
    const std::string url = server_->http_url("/__echo");
    AnalyticsHttpClient::Result result;
    std::size_t refused = 0;
    {
      AllocationWatch watch(2048);
      EXPECT_NO_THROW(result = AnalyticsHttpClient::Post(url, body));
      refused = watch.refused();
    }
    EXPECT_GT(refused, 0u);
    EXPECT_FALSE(result.responded);
    EXPECT_FALSE(result.error.empty());
  }
}

}  // namespace
}  // namespace telvane
