// The deployment profile's run-time override, built twice: against this build's platform library
// (TELVANE_EXPECT_PROFILE_OVERRIDE says whether the build enables the override), and from the
// profile's source compiled without TELVANE_RUNTIME_PROFILE, as a release build has it, where
// TELVANE_PROFILE must change nothing. The profile is read once per process: one test here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/DeploymentProfile.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

TEST(RuntimeProfile, TheVariableReplacesCompiledValuesOnlyWhereTheBuildAllowsIt) {
  const DeploymentProfile compiled = DeploymentProfile::Compiled();
  // What a program of the user could set: its own server, CA and no package key.
  const std::string server = "127.0.0.1:9";
  const std::string ca = "/tmp/other-ca.pem";
  ASSERT_NE(compiled.config_host, server);
  ASSERT_NE(compiled.ca_bundle, ca);
  test::TempDir dir;
  const fs::path file = dir.path() / "profile.json";
  std::ofstream(file) << "{\"config_host\": \"" << server << "\", \"ca_bundle\": \"" << ca
                      << "\", \"package_key_1\": \"\", \"package_key_2\": \"\"}";
  ASSERT_TRUE(test::EnvironmentVariable::Set("TELVANE_PROFILE", file.string()));

  testing::internal::CaptureStderr();
  const DeploymentProfile& used = DeploymentProfile::Get();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (TELVANE_EXPECT_PROFILE_OVERRIDE) {
    EXPECT_EQ(used.config_host, server);
    EXPECT_EQ(used.ca_bundle, ca);
    EXPECT_EQ(used.package_key_1, "");
  } else {
    EXPECT_EQ(used.config_host, compiled.config_host);
    EXPECT_EQ(used.ca_bundle, compiled.ca_bundle);
    EXPECT_EQ(used.package_key_1, compiled.package_key_1);
    EXPECT_EQ(used.package_key_2, compiled.package_key_2);
  }
  EXPECT_EQ(used.manifest_base_url, compiled.manifest_base_url);
}

}  // namespace
}  // namespace telvane
