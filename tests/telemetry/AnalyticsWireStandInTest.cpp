// The kit's record on a machine without an identifier, made by pointing the Linux stand-in's
// system root at an empty folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "telemetry/AnalyticsTracker.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/telemetry/TelemetryTestSupport.h"

namespace {

using telvane::test::EnvironmentVariable;
using telvane::test::World;

TEST(AnalyticsWireStandInTest, NoDeviceIdentifierAndNoFilesSendsNeitherIdentity) {
  ASSERT_TRUE(telvane::test::WorldReady());
  ASSERT_TRUE(World().server->Reset());
  telvane::test::TempDir emptyRoot;
  telvane::test::TempDir dataDir;
  // Copied into a string because the pointer from getenv may stop being valid once the variable is
  // changed.
  const std::string saved = std::getenv("TELVANE_SYSTEM_ROOT");
  // Set before the tracker is built, so the empty root applies whether it is read in the
  // constructor or in Track.
  ASSERT_TRUE(EnvironmentVariable::Set("TELVANE_SYSTEM_ROOT", emptyRoot.path().string()));
  telvane::AnalyticsTracker tracker(World().server->AnalyticsUrl(), "wire-app",
                                    dataDir.path().string() + "/");
  ::testing::internal::CaptureStderr();
  const bool sent = tracker.Track("", {});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // Restored ahead of the checks, since a failing ASSERT_EQ below would leave the test and skip
  // it.
  EnvironmentVariable::Set("TELVANE_SYSTEM_ROOT", saved);
  EXPECT_TRUE(sent) << errors;
  const std::vector<std::string> records = World().server->Records(1);
  ASSERT_EQ(records.size(), 1u);
  const Json::Value event = telvane::test::ParseJson(records[0])["data"][0];
  EXPECT_FALSE(event.isMember("#distinct_id"));
  EXPECT_FALSE(event.isMember("#account_id"));
  EXPECT_FALSE(event.isMember("#event_name"));  // an empty event name is left out
  // The type is checked too, because asString() on a missing member also gives an empty string.
  // The property stays, empty, while the identity members are dropped.
  EXPECT_TRUE(event["properties"]["#device_id"].isString());
  EXPECT_EQ(event["properties"]["#device_id"].asString(), "");
}

}  // namespace
