// The process-wide kit before it is started.
#include <gtest/gtest.h>

#include "telemetry/AnalyticsKit.h"
#include "tests/telemetry/TelemetryTestSupport.h"

namespace {

using telvane::test::World;

TEST(AnalyticsKitTest, TrackBeforeInitDoesNothing) {
  // This binary never starts the process-wide kit.
  ASSERT_TRUE(telvane::test::WorldReady());
  ASSERT_TRUE(World().server->Reset());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Called before Init like Track below, and inside the capture, so a complaint from either call
  // would show up in the two output checks.
  AnalyticsKit::EnableLog(true);
  thinkingdata::PropertiesNode properties;
  properties.SetString("k", "v");
  AnalyticsKit::Track("before_init", properties);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Track's outcome is not looked at, so the server's request list is what shows that nothing was
  // sent.
  const Json::Value requests = World().server->Requests()["requests"];
  EXPECT_EQ(requests.size(), 0u);
}

}  // namespace
