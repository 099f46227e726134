/*
 * Checks how a JSON profile file is laid over the values compiled into the program. Each test
 * writes or names a file, loads it with CompiledWithFile while standard error is captured, and
 * compares the result with the compiled profile. An accepted file replaces just the keys it holds
 * and prints nothing; a refused one leaves the compiled values in force and is reported with its
 * path.
 */
#include "platform/DeploymentProfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace telvane {
namespace {

// A temporary file holding the given text for as long as the object lives. mkstemp creates it
// under a unique name; its descriptor is closed and the text written by name. The unnamed stream
// is destroyed at the end of that statement, so the text is on file before the constructor
// returns.
class ProfileFile {
 public:
  explicit ProfileFile(const std::string& text) {
    char name[] = "/tmp/telvane-profile-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    ::close(fd);
    std::ofstream(path_) << text;
  }
  ~ProfileFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(DeploymentProfile, FileValuesReplaceCompiledOnesKeyByKey) {
  const DeploymentProfile compiled = DeploymentProfile::Compiled();
  // With an empty compiled value, the later check that a missing key keeps it would prove little.
  ASSERT_FALSE(compiled.manifest_base_url.empty());
  // Unknown keys are passed over without a message, even one whose value is a number.
  ProfileFile file(R"({"config_host": "127.0.0.1:9", "ca_bundle": "/tmp/ca.pem",
                       "no_such_key": "ignored", "another": 5})");
  testing::internal::CaptureStderr();
  const DeploymentProfile p = DeploymentProfile::CompiledWithFile(file.path());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p.config_host, "127.0.0.1:9");
  EXPECT_EQ(p.ca_bundle, "/tmp/ca.pem");
  EXPECT_EQ(p.manifest_base_url, compiled.manifest_base_url);  // missing key keeps compiled value
  EXPECT_EQ(p.report_token, compiled.report_token);
}

// Refusal covers the whole file: in the third case config_host is a valid string, yet it keeps its
// compiled value because report_token is a number.
TEST(DeploymentProfile, RefusedProfilesKeepCompiledValuesAndSayWhyOnOneLine) {
  const DeploymentProfile compiled = DeploymentProfile::Compiled();
  std::ifstream in(std::string(TELVANE_SOURCE_DIR) +
                   "/tests/platform/fixtures/json/nested-arrays-1000.json");
  std::stringstream nestedText;
  nestedText << in.rdbuf();
  const std::string nested = nestedText.str();
  // An empty fixture would be refused with the same reason and hide that deep nesting was not
  // tried.
  ASSERT_FALSE(nested.empty());
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"{\"config_host\": \"x\",", "not valid JSON"},
      {"[\"config_host\"]", "not a JSON object"},
      {"{\"config_host\": \"x\", \"report_token\": 12}", "report_token is not a string"},
      {"", "not valid JSON"},
      {nested.c_str(), "not valid JSON"},
  };
  for (const auto& c : cases) {
    ProfileFile file(c.text);
    testing::internal::CaptureStderr();
    const DeploymentProfile p = DeploymentProfile::CompiledWithFile(file.path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.config_host, compiled.config_host) << c.text;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_NE(err.find(file.path()), std::string::npos) << err;
    // The first newline must be the last character. Empty output would match too, since both sides
    // are then npos, but the check for the reason has already failed in that case.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

// The token here is a well-formed string and config_host is the wrong type, so the message has to
// name the key at fault without echoing the rest of the file.
TEST(DeploymentProfile, RefusalNeverQuotesTokenValues) {
  ProfileFile file(R"({"report_token": "SECRET0123456789ABCDEF0123456789", "config_host": 7})");
  testing::internal::CaptureStderr();
  DeploymentProfile::CompiledWithFile(file.path());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("SECRET0123"), std::string::npos);
  EXPECT_NE(err.find("config_host"), std::string::npos);
}

TEST(DeploymentProfile, UnreadableFileIsRefused) {
  testing::internal::CaptureStderr();
  const DeploymentProfile p = DeploymentProfile::CompiledWithFile("/nonexistent/profile.json");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.config_host, DeploymentProfile::Compiled().config_host);
  EXPECT_NE(err.find("/nonexistent/profile.json"), std::string::npos);
}

}  // namespace
}  // namespace telvane
