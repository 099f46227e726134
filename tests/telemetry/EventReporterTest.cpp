// The event reporter end to end: the eight events with their own and common properties reach the
// package server's collector, awaited events are there when the call returns, and uploads happen
// one at a time under the reporter mutex.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "telemetry/AnalyticsKit.h"
#include "telemetry/EventJob.h"
#include "telemetry/EventReporter.h"
#include "telemetry/PropertiesNode.h"
#include "telemetry/SystemFacts.h"
#include "tests/support/ChildProcess.h"
#include "tests/telemetry/TelemetryTestSupport.h"

namespace {

using telvane::EventReporter;
using telvane::test::ParseJson;
using telvane::test::World;

const std::string kNotInstalled = "\xE6\x9C\xAA\xE5\xAE\x89\xE8\xA3\x85";  // 未安装 in UTF-8
const std::vector<std::string> kPresets = {"#device_id", "#lib", "#lib_version", "#os"};
const std::vector<std::string> kCommon = {"app_name", "installer_version", "network_fingerprint",
                                          "os_version", "steam_version"};

class EventReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(telvane::test::WorldReady());
    static std::once_flag started;
    std::call_once(started, [] { EventReporter::Instance().Init(false, "demoapp"); });
    ASSERT_TRUE(World().server->Reset());
  }

  static std::vector<Json::Value> Events(std::size_t count, int timeoutMs = 20000) {
    std::vector<Json::Value> events;
    for (const std::string& line : World().server->Records(count, timeoutMs)) {
      const Json::Value record = ParseJson(line);
      EXPECT_EQ(record["#app_id"].asString(), "prod-app-id");
      events.push_back(record["data"][0]);
    }
    return events;
  }
};

TEST_F(EventReporterTest, EveryOperationSendsItsOwnAndTheCommonProperties) {
  struct Case {
    const char* event;
    std::function<void()> report;
    Json::Value own;  // expected own properties
  };
  const auto own = [](std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value value(Json::objectValue);
    for (const auto& [key, v] : members) value[key] = v;
    return value;
  };
  EventReporter& r = EventReporter::Instance();
  const Case cases[] = {
      {"installer_startup", [&] { r.ReportStartup(); }, own({})},
      {"installer_install_click", [&] { r.ReportInstallClick(); }, own({})},
      {"installer_progress", [&] { r.ReportProgressMilestone(30, 104); },
       own({{"milestone", 30}, {"elapsed_ms", 104}})},
      {"installer_progress", [&] { r.ReportProgressMilestone(10, 0); },
       own({{"milestone", 10}, {"elapsed_ms", 0}})},
      {"installer_stall", [&] { r.ReportStall("37"); }, own({{"stall_percent", "37"}})},
      {"installer_timings", [&] { r.ReportTimings(120000, 3400, -1); },
       own({{"download_ms", 120000}, {"extract_ms", 3400}, {"md5_ms", -1}})},
      {"installer_failed", [&] { r.ReportInstallFailed("install failed err:6", true); },
       own({{"error_message", "install failed err:6"}, {"is_network_error", true}})},
      {"installer_failed", [&] { r.ReportInstallFailed("install failed err:3", false); },
       own({{"error_message", "install failed err:3"}, {"is_network_error", false}})},
      {"installer_complete", [&] { r.ReportInstallComplete(); }, own({})},
      {"installer_close", [&] { r.ReportWindowClose(); }, own({})},
  };
  const std::string os = telvane::GetOsVersionString();
  const std::string fingerprint = telvane::GetNetworkFingerprint();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    ASSERT_TRUE(World().server->Reset());
    c.report();
    const std::vector<Json::Value> events = Events(1);
    ASSERT_EQ(events.size(), 1u);
    const Json::Value& event = events[0];
    EXPECT_EQ(event["#event_name"].asString(), c.event);
    const Json::Value& props = event["properties"];
    std::set<std::string> expectedKeys(kPresets.begin(), kPresets.end());
    expectedKeys.insert(kCommon.begin(), kCommon.end());
    for (const std::string& key : c.own.getMemberNames()) {
      expectedKeys.insert(key);
      EXPECT_EQ(props[key], c.own[key]) << key;
      EXPECT_EQ(props[key].type(), c.own[key].type()) << key;
    }
    const std::vector<std::string> keys = props.getMemberNames();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expectedKeys);
    EXPECT_EQ(props["app_name"].asString(), "demoapp");
    EXPECT_EQ(props["installer_version"].asString(), "25.08.11.1");
    EXPECT_EQ(props["os_version"].asString(), os);
    EXPECT_EQ(props["network_fingerprint"].asString(), fingerprint);
    EXPECT_EQ(props["steam_version"].asString(), kNotInstalled);  // nothing registered
  }
}

TEST_F(EventReporterTest, AwaitedEventsHaveArrivedWhenTheCallReturns) {
  // The collector holds each answer for 300 ms, so a call that did not wait returns first.
  ASSERT_TRUE(World().server->SetAnswer("200", 300));
  EventReporter& r = EventReporter::Instance();
  for (const auto& report : {std::function<void()>([&] { r.ReportInstallComplete(); }),
                             std::function<void()>([&] { r.ReportWindowClose(); })}) {
    ASSERT_TRUE(World().server->Reset());
    ASSERT_TRUE(World().server->SetAnswer("200", 300));
    ::testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    report();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    const Json::Value status = World().server->Status();
    EXPECT_EQ(status["accepted"].asInt(), 1);
    EXPECT_EQ(status["in_flight"].asInt(), 0);  // answered, not just received
    // The kit's record line was written on the way (the log is on after Init).
    const std::vector<std::string> records = World().server->Records(0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(out, "record : " + records[0] + "\n");
  }
}

TEST_F(EventReporterTest, DetachedEventsNeverHoldUpTheCaller) {
  // With a collector that never answers, an upload takes the kit's full 3-second limit; the
  // report operation must be back long before.
  ASSERT_TRUE(World().server->SetAnswer("none"));
  EventReporter& r = EventReporter::Instance();
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  r.ReportStartup();
  const auto returned = std::chrono::steady_clock::now() - start;
  EXPECT_LT(returned, std::chrono::milliseconds(2000));
  ASSERT_EQ(Events(1).size(), 1u);
  // An awaited event queues behind it and so also shows the first one's failure line.
  ASSERT_TRUE(World().server->SetAnswer("200"));
  r.ReportWindowClose();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("ThinkingAnalytics SDK send failed: ", 0), 0u) << err;
}

TEST_F(EventReporterTest, SlowUploadHoldingTheMutexDelaysTheNextEvent) {
  ASSERT_TRUE(World().server->SetAnswer("none"));
  EventReporter& r = EventReporter::Instance();
  ::testing::internal::CaptureStderr();
  r.ReportStall("37");
  const std::vector<Json::Value> first = Events(1);  // arrived; its answer is withheld
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(World().server->SetAnswer("200"));
  const auto start = std::chrono::steady_clock::now();
  r.ReportWindowClose();
  const auto waited = std::chrono::steady_clock::now() - start;
  ::testing::internal::GetCapturedStderr();
  // The close event waited for the stall's upload to give up (3 s after it began).
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  const std::vector<Json::Value> events = Events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["#event_name"].asString(), "installer_stall");
  EXPECT_EQ(events[0]["properties"]["stall_percent"].asString(), "37");
  EXPECT_EQ(events[1]["#event_name"].asString(), "installer_close");
  // The second event is stamped when its own upload began, not when it was reported.
  const std::string stallTime = events[0]["#time"].asString();
  const std::string closeTime = events[1]["#time"].asString();
  const auto seconds = [](const std::string& t) {
    return std::stoi(t.substr(11, 2)) * 3600000.0 + std::stoi(t.substr(14, 2)) * 60000.0 +
           std::stod(t.substr(17)) * 1000.0;
  };
  double gap = seconds(closeTime) - seconds(stallTime);
  if (gap < 0) gap += 24 * 3600000.0;  // across midnight
  EXPECT_GE(gap, 2500.0) << stallTime << " -> " << closeTime;
}

TEST_F(EventReporterTest, ManyConcurrentEventsAllArriveOneUploadAtATime) {
  // Each answer takes 20 ms, so uploads that were not serialised would overlap at the collector.
  ASSERT_TRUE(World().server->SetAnswer("200", 20));
  EventReporter& r = EventReporter::Instance();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&r, t] {
      for (int i = 0; i < kPerThread; ++i) r.ReportProgressMilestone(t * 100 + i, i);
      r.ReportInstallClick();
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::size_t total = kThreads * (kPerThread + 1);
  const std::vector<Json::Value> events = Events(total, 60000);
  ASSERT_EQ(events.size(), total);
  std::multiset<std::int64_t> milestones;
  std::set<std::string> uuids;
  int clicks = 0;
  for (const Json::Value& e : events) {
    uuids.insert(e["#uuid"].asString());
    if (e["#event_name"].asString() == "installer_install_click")
      ++clicks;
    else
      milestones.insert(e["properties"]["milestone"].asInt64());
  }
  EXPECT_EQ(clicks, kThreads);
  EXPECT_EQ(uuids.size(), total);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(milestones.count(t * 100 + i), 1u);
  EXPECT_EQ(World().server->Status()["max_in_flight"].asInt(), 1);
}

TEST_F(EventReporterTest, CommonPropertiesReplaceOwnOnesOfTheSameKey) {
  thinkingdata::PropertiesNode properties;
  properties.SetString("app_name", "own value");
  properties.SetString("steam_version", "own value");
  properties.SetNumber("extra", 7);
  telvane::EventJob job("job_event", properties, "demoapp", "25.08.11.1");
  job.Run();  // on this thread; uploads before returning
  const std::vector<Json::Value> events = Events(1);
  ASSERT_EQ(events.size(), 1u);
  const Json::Value& props = events[0]["properties"];
  EXPECT_EQ(props["app_name"].asString(), "demoapp");
  EXPECT_EQ(props["steam_version"].asString(), kNotInstalled);
  EXPECT_EQ(props["extra"].asInt64(), 7);
}

TEST_F(EventReporterTest, JobWaitsForTheReporterMutex) {
  std::unique_lock<std::mutex> held(EventReporter::Mutex());
  EventReporter::Instance().ReportInstallClick();
  // While the mutex is held nothing is uploaded; the collector's wait ends empty.
  EXPECT_EQ(World().server->Records(1, 500).size(), 0u);
  held.unlock();
  EXPECT_EQ(Events(1).size(), 1u);
}

TEST_F(EventReporterTest, SecondKitInitChangesNothing) {
  EXPECT_TRUE(AnalyticsKit::Init("http://127.0.0.1:1/elsewhere", "other-app", "/nonexistent/"));
  EventReporter::Instance().ReportInstallComplete();
  const std::vector<std::string> records = World().server->Records(0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(ParseJson(records[0])["#app_id"].asString(), "prod-app-id");
  EXPECT_EQ(EventReporter::Instance().AppId(), "prod-app-id");
  EXPECT_EQ(EventReporter::Instance().AppName(), "demoapp");
}

// A program that returns from main while its event's upload runs (the collector answers slowly)
// ends cleanly: the library waits for the upload before the process's exit handlers tear down the
// TLS library, and the event arrives. Run many times, as an exit racing an upload shows only now
// and then.
TEST_F(EventReporterTest, ProgramReturningFromMainDuringAnUploadEndsCleanly) {
  ASSERT_TRUE(World().server->SetAnswer("200", 300));
  constexpr std::size_t kRuns = 20;
  for (std::size_t i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(i);
    std::string output;
    EXPECT_EQ(telvane::test::ChildProcess::Run({TELVANE_EXIT_DURING_UPLOAD_PROBE}, &output, true),
              0)
        << output;
  }
  ASSERT_TRUE(World().server->SetAnswer("200", 0));
  std::size_t arrived = 0;
  for (const std::string& line : World().server->Records(kRuns, 1000)) {
    const Json::Value event = ParseJson(line)["data"][0];
    if (event["properties"]["app_name"].asString() != "exitprobe") continue;
    EXPECT_EQ(event["#event_name"].asString(), "installer_startup");
    ++arrived;
  }
  EXPECT_EQ(arrived, kRuns);
}

// Test mode picks the test application identifier. The kit starts once per process, so this runs
// in a fresh child process of its own.
TEST(EventReporterTestModeTest, TestModeUsesTheTestApplicationIdentifier) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = telvane::test::WorldReady();
        if (ok) {
          EventReporter::Instance().Init(true, "testapp");
          EventReporter::Instance().ReportInstallComplete();
          const std::vector<std::string> records = World().server->Records(0);
          ok = records.size() == 1 && EventReporter::Instance().AppId() == "test-app-id" &&
               ParseJson(records[0])["#app_id"].asString() == "test-app-id" &&
               ParseJson(records[0])["data"][0]["properties"]["app_name"].asString() == "testapp";
        }
        telvane::test::EndWorld();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
