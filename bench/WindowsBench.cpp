// Windows benchmark: the Windows installer under Wine beside the Linux installer, in one run, on
// the same package server, skin, dictionary and package. Not a test: figures depend on the machine
// and its load.
//
//   1. Window on screen: process start to the first frame of the setup page, median of N starts
//      (20), for the Linux telvane-setup, the Windows telvane-setup.exe under Wine, and an empty
//      Win32 GUI program (telvane-empty-window.exe) under Wine timed the same way: Wine's own cost
//      of starting a GUI program, printed separately and taken off the Windows figure.
//   2. A whole silent install (-slient) by each installer, best and median of M rounds (3).
//
// Frames are seen from outside through the X server (FirstFrameWatch): Wine's top-level windows
// are X windows, so the Windows programs are measured exactly as the Linux one, with no hook in
// them. Windows programs run through scripts/wine-run in a prefix of the benchmark's own, started
// once before the first start (scripts/wine-session.sh) and stopped at the end; wine-run's check
// of Wine's services before each program is left out, so the figures hold Wine's start alone. Each
// Linux start runs in a fresh sandbox; the Windows installer keeps the prefix, and its install
// folder is removed before each silent install. The HTTPS host is "localhost" for both: Windows'
// TLS layer in curl matches only DNS names of the server certificate.
//
//   telvane-windows-bench --windows-build DIR [--starts N] [--rounds M]
//                         [--files N] [--file-mib N] [--large-mib N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/ClientLikeContent.h"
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
using telvane::test::ChildProcess;
namespace fs = std::filesystem;

constexpr double kGoalMs = 150;
constexpr auto kFrameLimit = std::chrono::seconds(30);

struct Settings {
  fs::path windows_build;
  int starts = 20;
  int rounds = 3;
  int files = 8;
  int file_mib = 2;
  int large_mib = 16;
};

// How one program is started: its command line, environment entries over ours, names taken out.
struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  std::vector<std::string> unset;
};

struct Figures {
  std::vector<double> values;
  std::string failure;  // why there are none
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double fastest() const { return *std::min_element(values.begin(), values.end()); }
  double slowest() const { return *std::max_element(values.begin(), values.end()); }
};

// Starts the program `starts` times after one unmeasured start; milliseconds from each start to
// its first frame. `prepare` runs before every start and gives its launch.
template <typename Prepare>
Figures TimeFirstFrames(telvane::bench::FirstFrameWatch& watch, int starts, const fs::path& log,
                        Prepare prepare) {
  Figures figures;
  for (int i = -1; i < starts; ++i) {
    const Launch launch = prepare();
    ChildProcess::Options options;
    options.environment = launch.environment;
    options.unset = launch.unset;
    options.stdout_file = log.string();
    options.stderr_file = log.string();
    watch.Reset();
    ChildProcess program;
    const auto start = Clock::now();
    if (!program.Start(launch.argv, options)) {
      figures.failure = "cannot start " + launch.argv[0];
      return figures;
    }
    const std::optional<Clock::time_point> frame = watch.Wait(kFrameLimit);
    program.Terminate();
    if (!frame) {
      figures.values.clear();
      figures.failure = "no window drawn within 30 s (log " + log.string() + ")";
      return figures;
    }
    if (i >= 0) {
      figures.values.push_back(std::chrono::duration<double, std::milli>(*frame - start).count());
    }
  }
  return figures;
}

// Runs the program to its end; seconds it took, or nothing when it failed (exit code not 0).
std::optional<double> TimeRun(const Launch& launch, const fs::path& log, int& status) {
  ChildProcess::Options options;
  options.environment = launch.environment;
  options.unset = launch.unset;
  options.stdout_file = log.string();
  options.stderr_file = log.string();
  ChildProcess program;
  const auto start = Clock::now();
  if (!program.Start(launch.argv, options)) {
    status = -1;
    return std::nullopt;
  }
  status = program.Wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 0) return std::nullopt;
  return seconds;
}

void PrintRow(const char* label, const Figures& f, int decimals) {
  if (f.values.empty()) {
    std::printf("  %-40s not measured: %s\n", label, f.failure.c_str());
    return;
  }
  std::printf("  %-40s %9.*f %9.*f %9.*f\n", label, decimals, f.median(), decimals, f.fastest(),
              decimals, f.slowest());
}

// True when every file of `source` is in `installed` with its size.
bool HasEveryFile(const fs::path& source, const fs::path& installed) {
  for (const auto& item : fs::recursive_directory_iterator(source)) {
    if (!item.is_regular_file()) continue;
    std::error_code ec;
    if (fs::file_size(installed / fs::relative(item.path(), source), ec) != item.file_size() || ec) {
      return false;
    }
  }
  return true;
}

// The folder below `root` that holds every file of `source` (the Windows installer chooses its
// own folder), found by the package's readme.txt; nothing when there is none. Links are not
// followed (a Wine prefix links the user's folders to the home folder).
std::optional<fs::path> FindInstall(const fs::path& root, const fs::path& source) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_symlink() || !it->is_regular_file() || it->path().filename() != "readme.txt") {
      continue;
    }
    if (HasEveryFile(source, it->path().parent_path())) return it->path().parent_path();
  }
  return std::nullopt;
}

bool ParseArgs(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--windows-build") {
      s.windows_build = v;
    } else if (a == "--starts") {
      s.starts = std::max(1, std::atoi(v));
    } else if (a == "--rounds") {
      s.rounds = std::max(1, std::atoi(v));
    } else if (a == "--files") {
      s.files = std::max(0, std::atoi(v));
    } else if (a == "--file-mib") {
      s.file_mib = std::max(1, std::atoi(v));
    } else if (a == "--large-mib") {
      s.large_mib = std::max(1, std::atoi(v));
    } else {
      return false;
    }
  }
  return !s.windows_build.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArgs(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: telvane-windows-bench --windows-build DIR [--starts N] [--rounds M]\n"
                 "                             [--files N] [--file-mib N] [--large-mib N]\n");
    return 2;
  }
  const fs::path windowsBuild = fs::absolute(settings.windows_build);
  const fs::path windowsSetup = windowsBuild / "app" / "telvane-setup.exe";
  const fs::path emptyWindow = windowsBuild / "bench" / "telvane-empty-window.exe";
  for (const fs::path& program : {windowsSetup, emptyWindow}) {
    if (!fs::exists(program)) {
      std::fprintf(stderr, "missing %s: build the Windows build first\n", program.c_str());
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
  // Windows programs get the display through wine-run.
  setenv("TELVANE_WINE_DISPLAY", std::getenv("DISPLAY"), 1);
  std::printf("Display %s; Windows build %s\n", std::getenv("DISPLAY"), windowsBuild.c_str());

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
  std::string base = server.https_url();
  const std::size_t ip = base.find("127.0.0.1");
  if (ip != std::string::npos) base.replace(ip, 9, "localhost");

  // One package for both installers.
  const fs::path client = dir.path() / "client";
  fs::create_directories(client / "data");
  std::ofstream(client / "readme.txt") << "Telvane Windows benchmark client\n";
  for (int i = 0; i < settings.files; ++i) {
    telvane::bench::MakeClientLikeFile(client / "data" / ("part" + std::to_string(i) + ".pak"),
                                       std::int64_t{settings.file_mib} << 20, 100 + i);
  }
  telvane::bench::MakeClientLikeFile(client / "data" / "large.pak",
                                     std::int64_t{settings.large_mib} << 20, 7);
  telvane::PackageBuilderOptions options;
  options.source = client.string();
  options.output = www.string();
  options.baseUrl = base + "/package/";
  telvane::PackageBuilderResult built;
  std::string error;
  if (!telvane::PackageBuilder(options).Build(built, error)) {
    std::fprintf(stderr, "the package builder failed: %s\n", error.c_str());
    return 1;
  }
  const int packageMib = settings.files * settings.file_mib + settings.large_mib;

  // Two profiles: the Windows one names the CA file by its Windows path (drive Z: is the root).
  std::map<std::string, std::string> values =
      telvane::bench::InstallerSandbox::Profile(base, ca.ca_file());
  const fs::path linuxProfile = dir.path() / "profile-linux.json";
  telvane::test::TestProfile::Write(linuxProfile, values);
  values["ca_bundle"] = "Z:" + ca.ca_file();
  const fs::path windowsProfile = dir.path() / "profile-windows.json";
  telvane::test::TestProfile::Write(windowsProfile, values);

  // The Wine session: a folder of our own holds the prefix (wine-session.sh's BUILD_DIR layout).
  const fs::path wineHome = dir.path() / "wine";
  const fs::path prefix = wineHome / "wineprefix";
  fs::create_directories(wineHome);
  const std::string session = std::string(TELVANE_SOURCE_DIR) + "/scripts/wine-session.sh";
  const std::string wineRun = std::string(TELVANE_SOURCE_DIR) + "/scripts/wine-run";
  std::printf("Starting Wine in %s ...\n", prefix.c_str());
  if (ChildProcess::Run({session, "start", wineHome.string()}) != 0) {
    std::fprintf(stderr, "Wine did not start\n");
    return 1;
  }
  // The session is up: each program start is timed with only what Wine itself does (wine-run's
  // own check that Wine's services are up is left out; the programs write to files, not pipes).
  setenv("TELVANE_WINE_RUN_NO_BOOT", "1", 1);
  const std::vector<std::string> windowsEnv = {"TELVANE_PROFILE=Z:" + windowsProfile.string()};

  telvane::bench::FirstFrameWatch watch;
  if (!watch.Open()) {
    std::fprintf(stderr, "cannot watch the display (no X server or no XDamage)\n");
    ChildProcess::Run({session, "stop", wineHome.string()});
    return 1;
  }
  const fs::path sandbox = dir.path() / "sandbox";
  const fs::path log = dir.path() / "run.log";

  std::printf("\n1. Window on screen: process start to first frame, %d starts after one "
              "unmeasured (ms)\n",
              settings.starts);
  const Figures linuxFrames = TimeFirstFrames(watch, settings.starts, log, [&] {
    return Launch{{TELVANE_SETUP_PATH},
                  telvane::bench::InstallerSandbox::Prepare(sandbox, linuxProfile),
                  {"TELVANE_HEADLESS"}};
  });
  const Figures windowsFrames = TimeFirstFrames(watch, settings.starts, log, [&] {
    return Launch{{wineRun, "--prefix", prefix.string(), windowsSetup.string()}, windowsEnv,
                  {"TELVANE_HEADLESS"}};
  });
  const Figures emptyFrames = TimeFirstFrames(watch, settings.starts, log, [&] {
    return Launch{{wineRun, "--prefix", prefix.string(), emptyWindow.string()}, {}, {}};
  });
  std::printf("  %-40s %9s %9s %9s\n", "", "median", "fastest", "slowest");
  PrintRow("Linux installer (telvane-setup)", linuxFrames, 1);
  PrintRow("Windows installer under Wine", windowsFrames, 1);
  PrintRow("empty Win32 program under Wine", emptyFrames, 1);
  if (!windowsFrames.values.empty() && !emptyFrames.values.empty()) {
    const double own = windowsFrames.median() - emptyFrames.median();
    std::printf("  %-40s %9.1f   (Windows median less the empty program's)\n",
                "Windows installer less Wine's start", own);
  }
  if (!linuxFrames.values.empty()) {
    std::printf("  goal %.0f ms: Linux median %s", kGoalMs,
                linuxFrames.median() <= kGoalMs ? "met" : "MISSED");
    if (!windowsFrames.values.empty() && !emptyFrames.values.empty()) {
      const double own = windowsFrames.median() - emptyFrames.median();
      std::printf(", Windows less Wine's start %s", own <= kGoalMs ? "met" : "MISSED");
    }
    std::printf("\n");
  }

  std::printf("\n2. Whole silent install (-slient) of the same package (%d MiB of files), "
              "%d rounds (s)\n",
              packageMib, settings.rounds);
  bool failed = false;
  Figures linuxInstall;
  for (int i = 0; i < settings.rounds; ++i) {
    const Launch launch{{TELVANE_SETUP_PATH, "-slient"},
                        telvane::bench::InstallerSandbox::Prepare(sandbox, linuxProfile),
                        {"TELVANE_HEADLESS"}};
    int status = 0;
    const std::optional<double> seconds = TimeRun(launch, log, status);
    const bool complete =
        HasEveryFile(client, telvane::bench::InstallerSandbox::InstallDir(sandbox));
    if (!seconds || !complete) {
      linuxInstall.values.clear();
      linuxInstall.failure = "exit status " + std::to_string(status) +
                             (complete ? "" : ", files missing") + " (log " + log.string() + ")";
      failed = true;
      break;
    }
    linuxInstall.values.push_back(*seconds);
  }
  fs::remove_all(sandbox);
  Figures windowsInstall;
  const fs::path driveC = prefix / "drive_c";
  for (int i = 0; i < settings.rounds; ++i) {
    // A fresh install each round: the client files the last round installed are removed.
    if (std::optional<fs::path> last = FindInstall(driveC, client)) fs::remove_all(*last);
    const Launch launch{{wineRun, "--prefix", prefix.string(), windowsSetup.string(), "-slient"},
                        windowsEnv,
                        {"TELVANE_HEADLESS"}};
    int status = 0;
    const std::optional<double> seconds = TimeRun(launch, log, status);
    const std::optional<fs::path> installed = FindInstall(driveC, client);
    if (!seconds || !installed) {
      windowsInstall.values.clear();
      windowsInstall.failure = "exit status " + std::to_string(status) +
                               (installed ? "" : ", the package's files are not on drive C:") +
                               " (log " + log.string() + ")";
      failed = true;
      break;
    }
    if (i == 0) std::printf("  Windows installer wrote to %s\n", installed->c_str());
    windowsInstall.values.push_back(*seconds);
  }
  std::printf("  %-40s %9s %9s %9s\n", "", "median", "fastest", "slowest");
  PrintRow("Linux installer (telvane-setup -slient)", linuxInstall, 2);
  PrintRow("Windows installer under Wine", windowsInstall, 2);
  if (!linuxInstall.values.empty() && !windowsInstall.values.empty()) {
    std::printf("  %-40s %9.2fx\n", "Windows / Linux (median)",
                windowsInstall.median() / linuxInstall.median());
  }
  ChildProcess::Run({session, "stop", wineHome.string()});
  return failed ? 1 : 0;
}
