// Window benchmark: how long the installer program (telvane-setup, unchanged) takes from process
// start to the first frame of its setup page on screen, with the skin archive and the setup
// dictionary fetched from the local package server over HTTPS. Not a test: figures depend on the
// machine and its load.
//
// The first frame is observed from outside through the X server, so the program needs no hook:
// every new top-level window gets an XDamage object when it is created, and the first damage
// report of a mapped window is the first frame drawn into it. Each start runs in a fresh sandbox
// (so the skin is fetched every time) and is ended with SIGTERM once its frame is seen. Without a
// DISPLAY the benchmark starts its own Xvfb.
//
//   telvane-window-bench [--starts N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/FirstFrameWatch.h"
#include "bench/InstallerSandbox.h"
#include "bench/OwnXvfb.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestProfile.h"
#include "tools/package_builder/PackageBuilder.h"

namespace {

using Clock = telvane::bench::FirstFrameWatch::Clock;
namespace fs = std::filesystem;

constexpr double kGoalMs = 150;

}  // namespace

int main(int argc, char** argv) {
  int starts = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--starts") == 0 && i + 1 < argc) {
      starts = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: telvane-window-bench [--starts N]\n");
      return 2;
    }
  }
  telvane::bench::OwnXvfb xvfb;
  const char* shown = std::getenv("DISPLAY");
  if (shown == nullptr || *shown == '\0') {
    if (!xvfb.Start()) {
      std::fprintf(stderr, "no DISPLAY and Xvfb could not be started\n");
      return 1;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
  }
  std::printf("Display %s\n", std::getenv("DISPLAY"));

  telvane::test::TempDir dir;
  fs::create_directories(dir.path() / "ca");
  telvane::test::TestCertificateAuthority ca(dir.path() / "ca");
  if (!ca.ok()) {
    std::fprintf(stderr, "cannot make the test CA: %s\n", ca.error().c_str());
    return 1;
  }
  const fs::path www = dir.path() / "www";
  fs::create_directories(www / "skins" / "vorta");
  fs::copy_file(TELVANE_DEFAULT_SKIN_ZIP, www / "skins" / "vorta" / "skin.zip");
  telvane::test::PackageServerProcess::Options serverOptions;
  serverOptions.cert_file = ca.cert_file();
  serverOptions.key_file = ca.key_file();
  serverOptions.dictionary_json =
      R"({"code":200,"data":[{"dictType":"setupconfig","dictName":"autoAgreeProtocol",)"
      R"("dictValue":"[\"vorta\"]"}]})";
  telvane::test::PackageServerProcess server(www.string(), serverOptions);
  if (!server.ok()) {
    std::fprintf(stderr, "the package server did not start: %s\n", server.error().c_str());
    return 1;
  }
  // A small package, so the engine that starts beside the window has something to fetch.
  const fs::path client = dir.path() / "client";
  fs::create_directories(client);
  std::ofstream(client / "readme.txt") << "Telvane window benchmark client\n";
  telvane::PackageBuilderOptions options;
  options.source = client.string();
  options.output = www.string();
  options.baseUrl = server.https_url("/package/");
  telvane::PackageBuilderResult built;
  std::string error;
  if (!telvane::PackageBuilder(options).Build(built, error)) {
    std::fprintf(stderr, "the package builder failed: %s\n", error.c_str());
    return 1;
  }
  const fs::path profile = dir.path() / "profile.json";
  telvane::test::TestProfile::Write(
      profile, telvane::bench::InstallerSandbox::Profile(server.https_url(), ca.ca_file()));

  telvane::bench::FirstFrameWatch watch;
  if (!watch.Open()) {
    std::fprintf(stderr, "cannot watch the display (no X server or no XDamage)\n");
    return 1;
  }
  std::printf("Starting %s %d times (after one unmeasured start); time to its first frame:\n",
              TELVANE_SETUP_PATH, starts);
  std::vector<double> times;
  const fs::path log = dir.path() / "setup.log";
  for (int i = -1; i < starts; ++i) {
    std::vector<std::string> env =
        telvane::bench::InstallerSandbox::Prepare(dir.path() / "sandbox", profile);
    watch.Reset();
    const auto start = Clock::now();
    // The environment given over ours, output into the log. The window must be drawn: a
    // headless switch from our environment is dropped.
    telvane::test::ChildProcess::Options setupRun;
    setupRun.environment = env;
    setupRun.unset = {"TELVANE_HEADLESS"};
    setupRun.stdout_file = log.string();
    setupRun.stderr_file = log.string();
    telvane::test::ChildProcess setup;
    if (!setup.Start({TELVANE_SETUP_PATH}, setupRun)) {
      std::fprintf(stderr, "cannot start %s\n", TELVANE_SETUP_PATH);
      return 1;
    }
    const std::optional<Clock::time_point> frame = watch.Wait(std::chrono::seconds(30));
    setup.Terminate();
    if (!frame) {
      std::fprintf(stderr, "no frame within 30 s (log: %s)\n", log.c_str());
      return 1;
    }
    if (i >= 0) times.push_back(std::chrono::duration<double, std::milli>(*frame - start).count());
  }
  for (std::size_t i = 0; i < times.size(); ++i) {
    std::printf("%s%6.1f", i % 10 == 0 ? "  " : " ", times[i]);
    if (i % 10 == 9 || i + 1 == times.size()) std::printf("  ms\n");
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("  median %.1f ms, slowest %.1f ms, fastest %.1f ms; goal %.0f ms (median %s)\n",
              median, sorted.back(), sorted.front(), kGoalMs, median <= kGoalMs ? "met" : "MISSED");
  return 0;
}
