// Engine benchmark: the setup engine's extraction, digest and whole installation against the
// general tools on the same data, side by side in one run. Not a test: figures depend on the
// machine and its load.
//
//   1. extraction of the benchmark package: Extract7z vs `7zz x -mmt=1`, `7zz x` and `bsdtar -xf`
//      (goal: within 1.05x of `7zz x -mmt=1` and of `bsdtar -xf`)
//   2. MD5 of the installed files: FileMd5Hex vs `md5sum` and `openssl md5`
//   3. a whole run from the local package server over HTTPS on loopback (download, write, extract,
//      verify): telvane-engine-demo in the sequential order and in the pipelined mode (2 workers)
//      vs `curl --parallel` + `7zz x -mmt=1` + `md5sum` in sequence, with peak RSS; and the
//      sequential order on the same package signed, with the key in the profile (goal: within
//      1.03x of the unsigned run);
//   4. the same package over a simulated link (the package server's total bandwidth limit, chosen
//      so that the download alone takes as long as the extraction alone): both modes vs
//      max(download alone, extraction alone);
//   5. a whole silent install by the installer program (telvane-setup -slient: skin, window
//      model, engine, analytics) in a fresh sandbox per round, against the same tools run;
//   6. peak RSS of silent installs in both modes on the download benchmark's package (64 x 8 MiB
//      + 256 MiB, stored), against 256 MiB + the largest archive + 64 MiB for the pipelined mode.
//
//   telvane-engine-bench [--files N] [--file-mib N] [--large-mib N] [--level N] [--rounds N]
//                        [--rss-files N] [--rss-file-mib N] [--rss-large-mib N]
//                        [--extraction-only 1]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ClientLikeContent.h"
#include "bench/InstallerSandbox.h"
#include "bench/QuietStdout.h"
#include "engine/CurrentFiles.h"
#include "engine/Extract7z.h"
#include "engine/FileMd5Hex.h"
#include "platform/Base64Block.h"
#include "platform/WideText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContent.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestProfile.h"
#include "tools/package_builder/PackageBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Settings {
  int files = 16;
  int file_mib = 4;
  int large_mib = 64;
  int level = 5;
  int rounds = 3;
  // The memory figure's package (section 6): the download benchmark's by default.
  int rss_files = 64;
  int rss_file_mib = 8;
  int rss_large_mib = 256;
  bool extractionOnly = false;  // section 1 alone
  bool reinstallOnly = false;   // section 7 alone (both packages)
};

const char* Verdict(bool met) {
  return met ? "met" : "NOT MET";
}

// The builder's configuration with the pipelined mode on (`workers` > 0) or as it was.
std::string ConfigForWorkers(const std::string& built, int workers) {
  if (workers <= 0) return built;
  const std::size_t open = built.find('{') + 1;
  return built.substr(0, open) + "\n  \"pipelineworkers\" : " + std::to_string(workers) + "," +
         built.substr(open);
}

// Client-like content, the same bytes as the other benchmarks use.
void MakeFile(const fs::path& path, std::int64_t size, std::uint64_t seed) {
  telvane::bench::MakeClientLikeFile(path, size, seed);
}

struct Measure {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = 0;
};

// Runs a program with its standard output into `stdoutFile` (discarded by default) and its errors
// discarded; measures its wall time. (Peak RSS comes from --measure-child, see MeasureChild.)
Measure RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   const std::string& stdoutFile = "/dev/null") {
  // "/proc/self/exe" names this program; resolve it here, before the child exists.
  std::vector<std::string> resolved = argv;
  if (!resolved.empty() && resolved[0] == "/proc/self/exe") {
    resolved[0] = fs::read_symlink("/proc/self/exe").string();
  }
  // The given entries replace inherited ones of the same name.
  telvane::test::ChildProcess::Options options;
  options.environment = env;
  options.stdout_file = stdoutFile;
  options.stderr_file = "/dev/null";
  telvane::test::ChildProcess child;
  Measure m;
  const auto start = Clock::now();
  if (!child.Start(resolved, options)) {
    m.status = -1;
    return m;
  }
  const int status = child.Wait();
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

// Best (shortest) of `rounds` runs; `prepare` runs before each round outside the timing.
double Best(int rounds, const std::function<void()>& prepare, const std::function<double()>& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    prepare();
    best = std::min(best, run());
  }
  return best;
}

void Row(const char* name, double seconds, double mib, double reference) {
  std::printf("  %-34s %8.3f s %9.1f MiB/s %8.2fx\n", name, seconds, mib / seconds,
              seconds / reference);
}

// Helper mode: `--measure-child FILE PROGRAM ARGS...` forks and runs PROGRAM, then writes its
// peak RSS (KiB) to FILE. A child spawned straight from this (large) process would report this
// process's RSS as its own peak, because the address space it starts from counts; a fork of the
// small helper does not.
int MeasureChild(int argc, char** argv) {
  if (argc < 4) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (std::FILE* out = std::fopen(argv[2], "w")) {
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    std::fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// The benchmark cannot go on meaningfully without its configuration: a failed write is reported.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

bool ParseArgs(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const int value = std::atoi(argv[++i]);
    if (arg == "--files")
      s.files = value;
    else if (arg == "--file-mib")
      s.file_mib = value;
    else if (arg == "--large-mib")
      s.large_mib = value;
    else if (arg == "--level")
      s.level = value;
    else if (arg == "--rounds")
      s.rounds = std::max(1, value);
    else if (arg == "--rss-files")
      s.rss_files = value;
    else if (arg == "--rss-file-mib")
      s.rss_file_mib = value;
    else if (arg == "--rss-large-mib")
      s.rss_large_mib = value;
    else if (arg == "--extraction-only")
      s.extractionOnly = value != 0;
    else if (arg == "--reinstall-only")
      s.reinstallOnly = value != 0;
    else
      return false;
  }
  return s.files >= 0 && s.file_mib > 0 && s.large_mib >= 0 && s.rss_files >= 0 &&
         s.rss_file_mib > 0 && s.rss_large_mib >= 0;
}

// Processor time (user + system) of this process or of its waited-for children so far.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::uint64_t TreeBytes(const fs::path& root) {
  std::uint64_t total = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) total += item.file_size();
  }
  return total;
}

}  // namespace

// What section 7 needs: the served package, the engine demo's profile and folders.
struct ReinstallSetup {
  telvane::test::PackageServerProcess& server;
  fs::path profile;
  fs::path install;
  fs::path log;
  std::string configPath;
  int rounds;
};

struct DemoRun {
  double seconds = 0;
  int status = 0;
  std::int64_t bytes = 0;              // the server's body bytes (manifest, configuration too)
  std::string current;                 // the engine's "already current" line
  std::vector<std::string> requested;  // package files asked for
};

DemoRun RunDemo(const ReinstallSetup& s) {
  DemoRun run;
  s.server.Reset();
  const std::int64_t before = s.server.BandwidthFigures().bytes_sent;
  const Measure m = RunProgram({TELVANE_ENGINE_DEMO_PATH, s.install.string()},
                               {"TELVANE_PROFILE=" + s.profile.string()}, s.log.string());
  run.seconds = m.seconds;
  run.status = m.status;
  run.bytes = s.server.BandwidthFigures().bytes_sent - before;
  std::ifstream in(s.log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("already current") != std::string::npos) run.current = line;
  }
  for (const auto& request : s.server.Requests()) {
    if (request.path.rfind("/package/files/", 0) == 0) run.requested.push_back(request.path);
  }
  if (m.status != 0) std::fprintf(stderr, "the engine run failed (exit %d)\n", m.status);
  return run;
}

// Section 7: a fresh install beside re-installs of the same package, in both modes: nothing
// changed, and one installed file changed; then the hashing of the installed files beside
// md5sum. False when a run failed or a re-install with nothing changed asked for a file.
bool ReinstallFigures(const ReinstallSetup& s, const char* label, const fs::path& changedFile) {
  bool ok = true;
  const std::string config = telvane::test::ReadFile(s.configPath);
  std::printf("7. Re-install, %s (engine demo; best of %d)\n", label, s.rounds);
  std::printf("  %-32s %9s %12s  %s\n", "", "time", "transferred", "skipped");
  for (const int workers : {0, 2}) {
    WriteText(s.configPath, ConfigForWorkers(config, workers));
    DemoRun fresh, same, one;
    fresh.seconds = same.seconds = one.seconds = 1e300;
    for (int i = 0; i < s.rounds; ++i) {
      fs::remove_all(s.install);
      const DemoRun r = RunDemo(s);
      ok = ok && r.status == 0;
      if (r.seconds < fresh.seconds) fresh = r;
    }
    for (int i = 0; i < s.rounds; ++i) {
      const DemoRun r = RunDemo(s);
      ok = ok && r.status == 0 && r.requested.empty();
      if (r.seconds < same.seconds) same = r;
    }
    const fs::path changed = s.install / changedFile;
    for (int i = 0; i < s.rounds; ++i) {
      {
        std::fstream f(changed, std::ios::in | std::ios::out | std::ios::binary);
        char c = 0;
        f.get(c);
        f.seekp(0);
        f.put(static_cast<char>(c ^ 0x55));
      }
      const DemoRun r = RunDemo(s);
      ok = ok && r.status == 0;
      if (r.seconds < one.seconds) one = r;
    }
    auto row = [&](const char* name, const DemoRun& r) {
      const std::size_t at = r.current.find("engine: ");
      std::printf("  %-32s %7.3f s %8.2f MiB  %s\n", name, r.seconds,
                  static_cast<double>(r.bytes) / (1 << 20),
                  at == std::string::npos ? "-" : r.current.c_str() + at + 8);
    };
    std::printf("  %s\n", workers == 0 ? "sequential order" : "pipelined (2 workers)");
    row("  fresh install", fresh);
    row("  re-install, nothing changed", same);
    row("  re-install, one file changed", one);
    std::printf("    (one file changed: archives requested:");
    for (const std::string& path : one.requested) std::printf(" %s", path.c_str());
    std::printf(")\n");
    std::printf("  goal: nothing changed transfers at most 1 MiB: %.2f MiB, %s\n",
                static_cast<double>(same.bytes) / (1 << 20), Verdict(same.bytes <= (1 << 20)));
    std::printf("  goal: nothing changed at most 0.10x a fresh install: %.3fx, %s\n",
                same.seconds / fresh.seconds, Verdict(same.seconds / fresh.seconds <= 0.10));
    const std::string expected = "/package/files/" + changedFile.generic_string();
    std::printf("  goal: one file changed transfers only its archive: %s\n",
                Verdict(one.requested == std::vector<std::string>{expected}));
  }
  WriteText(s.configPath, config);

  // The hashing of the installed files alone: the engine's check (two workers, as it runs, and
  // one) beside md5sum over the same files, page-cache hot for everyone.
  std::vector<telvane::DownloadItem> items;
  std::vector<std::string> md5sumArgs = {"md5sum"};
  for (const auto& item : fs::recursive_directory_iterator(s.install)) {
    if (!item.is_regular_file()) continue;
    const std::string relative = fs::relative(item.path(), s.install).generic_string();
    if (relative.rfind("temp/", 0) == 0) continue;  // the staged archives
    telvane::DownloadItem d;
    d.path = relative;
    d.md5 = std::string(32, '0');  // never matches: every file is read whole
    items.push_back(d);
    md5sumArgs.push_back(item.path().string());
  }
  auto check = [&](int threads) {
    return Best(
        s.rounds, [] {},
        [&] {
          const auto start = Clock::now();
          telvane::CurrentFiles current;
          current.Start(s.install.string() + "/", items, {}, threads, [](std::size_t, bool) {});
          current.Wait();
          return std::chrono::duration<double>(Clock::now() - start).count();
        });
  };
  const double two = check(2);
  const double single = check(1);
  const double md5sum = Best(s.rounds, [] {}, [&] { return RunProgram(md5sumArgs).seconds; });
  std::printf(
      "  hashing the %zu installed files: engine check %.3f s (2 workers), %.3f s (1 worker), "
      "md5sum %.3f s\n\n",
      items.size(), two, single, md5sum);
  return ok;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--measure-child") return MeasureChild(argc, argv);
  Settings settings;
  if (!ParseArgs(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: telvane-engine-bench [--files N] [--file-mib N] [--large-mib N] "
                 "[--level N] [--rounds N]\n"
                 "         [--rss-files N] [--rss-file-mib N] [--rss-large-mib N] "
                 "[--extraction-only 1] [--reinstall-only 1]\n");
    return 2;
  }
  telvane::test::TempDir dir;
  const fs::path client = dir.path() / "client";
  const fs::path www = dir.path() / "www";
  fs::create_directories(client / "data");
  fs::create_directories(dir.path() / "ca");

  std::printf(
      "Making the benchmark package: %d files of %d MiB and one of %d MiB (LZMA2 level %d)\n",
      settings.files, settings.file_mib, settings.large_mib, settings.level);
  for (int i = 0; i < settings.files; ++i) {
    MakeFile(client / "data" / ("part" + std::to_string(i) + ".bin"),
             static_cast<std::int64_t>(settings.file_mib) << 20, 100 + i);
  }
  if (settings.large_mib > 0) {
    MakeFile(client / "large.pak", static_cast<std::int64_t>(settings.large_mib) << 20, 7);
  }
  const double sourceMib = static_cast<double>(TreeBytes(client)) / (1 << 20);

  telvane::test::TestCertificateAuthority ca(dir.path() / "ca");
  if (!ca.ok()) {
    std::fprintf(stderr, "cannot make the test CA: %s\n", ca.error().c_str());
    return 1;
  }
  telvane::test::PackageServerProcess server(www.string(), ca.cert_file(), ca.key_file());
  fs::create_directories(www);
  if (!server.ok()) {
    std::fprintf(stderr, "the package server did not start: %s\n", server.error().c_str());
    return 1;
  }
  telvane::PackageBuilderOptions options;
  options.source = client.string();
  options.output = www.string();
  options.baseUrl = server.https_url("/package/");
  options.level = settings.level;
  options.threadCount = 4;
  options.chunked = true;
  // Signed with a throw-away key: runs whose profile carries no key ignore the signature, so one
  // package serves the signed and the unsigned run.
  const fs::path signingKey = dir.path() / "ca" / "package-signing.pem";
  std::string packageKey;
  {
    const fs::path der = dir.path() / "ca" / "package-signing.der";
    if (RunProgram({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                    signingKey.string()})
                .status != 0 ||
        RunProgram({"openssl", "pkey", "-in", signingKey.string(), "-pubout", "-outform", "DER",
                    "-out", der.string()})
                .status != 0 ||
        !telvane::EncodeBase64Block(telvane::test::ReadFile(der), packageKey)) {
      std::fprintf(stderr, "openssl could not make a package signing key\n");
      return 1;
    }
  }
  options.signingKey = signingKey.string();
  options.packageVersion = 1;
  telvane::PackageBuilderResult built;
  std::string error;
  if (!telvane::PackageBuilder(options).Build(built, error)) {
    std::fprintf(stderr, "the package builder failed: %s\n", error.c_str());
    return 1;
  }
  std::vector<fs::path> archives;
  for (const auto& item : fs::recursive_directory_iterator(www / "package" / "files")) {
    if (item.is_regular_file()) archives.push_back(item.path());
  }
  std::sort(archives.begin(), archives.end());
  const double packageMib = static_cast<double>(built.archiveBytes) / (1 << 20);
  std::printf("Package: %zu archives, %.1f MiB compressed, %.1f MiB installed\n\n", archives.size(),
              packageMib, sourceMib);

  // The memory figure's package (sections 6 and 7): the download benchmark's, stored, so
  // building it takes seconds. It replaces the served package.
  const fs::path rssClient = dir.path() / "rss-client";
  auto makeRssPackage = [&](telvane::PackageBuilderResult& rssBuilt) {
    fs::create_directories(rssClient / "data");
    for (int i = 0; i < settings.rss_files; ++i) {
      MakeFile(rssClient / "data" / ("file" + std::to_string(i) + ".bin"),
               static_cast<std::int64_t>(settings.rss_file_mib) << 20, 500 + i);
    }
    if (settings.rss_large_mib > 0) {
      MakeFile(rssClient / "large.pak", static_cast<std::int64_t>(settings.rss_large_mib) << 20, 9);
    }
    fs::remove_all(www / "package");
    telvane::PackageBuilderOptions rssOptions = options;
    rssOptions.source = rssClient.string();
    rssOptions.compression = "copy";
    if (!telvane::PackageBuilder(rssOptions).Build(rssBuilt, error)) {
      std::fprintf(stderr, "the package builder failed: %s\n", error.c_str());
      return false;
    }
    return true;
  };
  // The engine demo's settings (sections 3, 4 and 7); section 7 runs unsigned.
  const fs::path profile = dir.path() / "profile.json";
  std::map<std::string, std::string> profileValues = {
      {"manifest_base_url", server.https_url("/package/")},
      {"manifest_path", "manifest.xml"},
      {"config_host", "127.0.0.1:" + std::to_string(server.https_port())},
      {"ca_bundle", ca.ca_file()}};
  telvane::test::TestProfile::Write(profile, profileValues);
  const fs::path signedProfile = dir.path() / "profile-signed.json";
  profileValues["package_key_1"] = packageKey;
  telvane::test::TestProfile::Write(signedProfile, profileValues);
  const fs::path install = dir.path() / "install";
  const fs::path log = dir.path() / "engine.log";
  if (settings.reinstallOnly) {
    bool ok = ReinstallFigures({server, profile, install, log, built.configPath, settings.rounds},
                               "the engine benchmark's package", "data/part0.bin");
    fs::remove_all(install);
    fs::remove_all(client);
    telvane::PackageBuilderResult rssBuilt;
    if (!makeRssPackage(rssBuilt)) return 1;
    ok = ReinstallFigures({server, profile, install, log, rssBuilt.configPath, settings.rounds},
                          "the 768 MiB package (stored)", "data/file0.bin") &&
         ok;
    return ok ? 0 : 1;
  }

  // Every archive of the package holds one entry; extract each into its own folder of `out`.
  const fs::path out = dir.path() / "out";
  auto clean = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };
  auto target = [&](const fs::path& archive) {
    return (out / fs::relative(archive.parent_path(), www / "package" / "files")).string();
  };
  auto warm = [&] {  // archives in the page cache for every contender
    for (const auto& a : archives) {
      std::ifstream in(a, std::ios::binary);
      std::vector<char> block(1 << 20);
      while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
  };
  warm();

  std::printf("1. Extraction of the package (best of %d)\n", settings.rounds);
  // Processor time (user + system) beside the wall time: on a machine shared with other work it
  // still tells what each contender itself costs.
  double oursCpu = 1e300;
  const double ours = Best(settings.rounds, clean, [&] {
    telvane::bench::QuietStdout quiet;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    for (const auto& a : archives) {
      telvane::Extract7z(telvane::Utf8ToWide(a.string()), telvane::Utf8ToWide(target(a)),
                         [](const wchar_t*, std::int32_t) { return 0; });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    oursCpu = std::min(oursCpu, CpuSeconds(RUSAGE_SELF) - cpu);
    return seconds;
  });
  auto tool = [&](const std::function<std::vector<std::string>(const fs::path&)>& argvFor,
                  double& cpuBest) {
    cpuBest = 1e300;
    return Best(settings.rounds, clean, [&] {
      const double cpu = CpuSeconds(RUSAGE_CHILDREN);
      const auto start = Clock::now();
      for (const auto& a : archives) {
        fs::create_directories(target(a));
        RunProgram(argvFor(a));
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      cpuBest = std::min(cpuBest, CpuSeconds(RUSAGE_CHILDREN) - cpu);
      return seconds;
    });
  };
  double sevenSingleCpu = 0, sevenMultiCpu = 0, bsdtarCpu = 0;
  const double sevenSingle = tool(
      [&](const fs::path& a) {
        return std::vector<std::string>{"7zz",     "x", "-mmt=1", "-y", "-bd", "-o" + target(a),
                                        a.string()};
      },
      sevenSingleCpu);
  const double sevenMulti = tool(
      [&](const fs::path& a) {
        return std::vector<std::string>{"7zz", "x", "-y", "-bd", "-o" + target(a), a.string()};
      },
      sevenMultiCpu);
  const double bsdtar = tool(
      [&](const fs::path& a) {
        return std::vector<std::string>{"bsdtar", "-xf", a.string(), "-C", target(a)};
      },
      bsdtarCpu);
  std::printf("  %-34s %10s %15s %9s\n", "", "time", "output", "vs 7zz x -mmt=1");
  Row("engine Extract7z", ours, sourceMib, sevenSingle);
  Row("7zz x -mmt=1", sevenSingle, sourceMib, sevenSingle);
  Row("7zz x", sevenMulti, sourceMib, sevenSingle);
  Row("bsdtar -xf", bsdtar, sourceMib, sevenSingle);
  std::printf("  goal: engine within 1.05x of 7zz x -mmt=1: %.2fx, %s\n", ours / sevenSingle,
              Verdict(ours / sevenSingle <= 1.05));
  std::printf("  goal: engine within 1.05x of bsdtar -xf (the same decoder): %.2fx, %s\n",
              ours / bsdtar, Verdict(ours / bsdtar <= 1.05));
  std::printf(
      "  processor time (user + system), best round: engine %.3f s, 7zz x -mmt=1 %.3f s (%.2fx), "
      "7zz x %.3f s, bsdtar -xf %.3f s (%.2fx)\n\n",
      oursCpu, sevenSingleCpu, oursCpu / sevenSingleCpu, sevenMultiCpu, bsdtarCpu,
      oursCpu / bsdtarCpu);
  if (settings.extractionOnly) return 0;

  // Digests of the extracted files (page-cache hot for everyone).
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(out)) {
    if (item.is_regular_file()) files.push_back(item.path().string());
  }
  std::sort(files.begin(), files.end());
  std::printf("2. MD5 of the %zu installed files (best of %d)\n", files.size(), settings.rounds);
  const auto nothing = [] {};
  const double md5Ours = Best(settings.rounds, nothing, [&] {
    const auto start = Clock::now();
    std::size_t length = 0;
    for (const auto& f : files) length += telvane::FileMd5Hex(f).size();
    if (length != files.size() * 32) std::fprintf(stderr, "a digest failed\n");
    return std::chrono::duration<double>(Clock::now() - start).count();
  });
  std::vector<std::string> md5sumArgs = {"md5sum"};
  md5sumArgs.insert(md5sumArgs.end(), files.begin(), files.end());
  std::vector<std::string> opensslArgs = {"openssl", "md5"};
  opensslArgs.insert(opensslArgs.end(), files.begin(), files.end());
  const double md5sum =
      Best(settings.rounds, nothing, [&] { return RunProgram(md5sumArgs).seconds; });
  const double openssl =
      Best(settings.rounds, nothing, [&] { return RunProgram(opensslArgs).seconds; });
  std::printf("  %-34s %10s %15s %9s\n", "", "time", "input", "vs md5sum");
  Row("engine FileMd5Hex", md5Ours, sourceMib, md5sum);
  Row("md5sum", md5sum, sourceMib, md5sum);
  Row("openssl md5", openssl, sourceMib, md5sum);
  std::printf("  goal: engine within 1.10x of md5sum: %.2fx, %s\n\n", md5Ours / md5sum,
              Verdict(md5Ours / md5sum <= 1.10));

  // Whole run: the engine demo program against the same steps done by the tools.
  std::printf("3. Whole run from the package server over HTTPS on loopback (best of %d)\n",
              settings.rounds);
  // One configuration per mode: the builder's, and the same with the pipelined mode on.
  const std::string builtConfig = telvane::test::ReadFile(built.configPath);
  auto runEngine = [&](int workers, Measure& engineRun, std::string& engineTimes,
                       const fs::path& profileFile) {
    WriteText(built.configPath, ConfigForWorkers(builtConfig, workers));
    engineRun.seconds = 1e300;
    for (int i = 0; i < settings.rounds; ++i) {
      fs::remove_all(install);
      const fs::path rss = dir.path() / "engine.rss";
      Measure m = RunProgram({"/proc/self/exe", "--measure-child", rss.string(),
                              TELVANE_ENGINE_DEMO_PATH, install.string()},
                             {"TELVANE_PROFILE=" + profileFile.string()}, log.string());
      std::ifstream(rss) >> m.max_rss_kib;
      if (m.status != 0) std::fprintf(stderr, "the engine run failed (exit %d)\n", m.status);
      if (m.seconds < engineRun.seconds) {
        engineRun = m;
        // The demo's summary names the engine's own phase times.
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
          if (line.rfind("Times:", 0) == 0) engineTimes = line;
        }
      }
    }
    WriteText(built.configPath, builtConfig);
  };
  // curl --parallel into files; the seconds it took.
  const fs::path downloads = dir.path() / "downloads";
  auto curlAll = [&] {
    fs::remove_all(downloads);
    fs::create_directories(downloads);
    std::vector<std::string> curlArgs = {"curl", "--parallel", "--parallel-max", "4",
                                         "-s",   "-f",         "--cacert",       ca.ca_file()};
    for (const auto& a : archives) {
      const std::string rel = fs::relative(a, www).generic_string();
      curlArgs.insert(curlArgs.end(), {"--create-dirs", "-o", (downloads / rel).string(),
                                       server.https_url("/" + rel)});
    }
    return RunProgram(curlArgs).seconds;
  };
  Measure engineRun;
  std::string engineTimes;
  runEngine(0, engineRun, engineTimes, profile);
  Measure pipelinedRun;
  std::string pipelinedTimes;
  runEngine(2, pipelinedRun, pipelinedTimes, profile);
  // The same sequential run with the profile's key: one signature check and a SHA-256 beside
  // each MD5 (from the same read).
  Measure signedRun;
  std::string signedTimes;
  runEngine(0, signedRun, signedTimes, signedProfile);
  double toolsRun = 1e300;
  double curlPart = 0, extractPart = 0, md5Part = 0;
  for (int i = 0; i < settings.rounds; ++i) {
    fs::remove_all(out);
    const double c = curlAll();
    double x = 0;
    for (const auto& a : archives) {
      const fs::path local = downloads / fs::relative(a, www);
      x +=
          RunProgram({"7zz", "x", "-mmt=1", "-y", "-bd", "-o" + target(a), local.string()}).seconds;
    }
    std::vector<std::string> sums = {"md5sum"};
    for (const auto& item : fs::recursive_directory_iterator(out)) {
      if (item.is_regular_file()) sums.push_back(item.path().string());
    }
    const double m = RunProgram(sums).seconds;
    if (c + x + m < toolsRun) {
      toolsRun = c + x + m;
      curlPart = c;
      extractPart = x;
      md5Part = m;
    }
  }
  const double packageRss = packageMib + 64;
  auto rssMib = [](const Measure& m) { return static_cast<double>(m.max_rss_kib) / 1024; };
  std::printf("  %-34s %10s %15s %9s %12s\n", "", "time", "installed", "vs tools", "peak RSS");
  auto rowWithRss = [&](const char* name, const Measure& m) {
    std::printf("  %-34s %8.3f s %9.1f MiB/s %8.2fx %8.1f MiB\n", name, m.seconds,
                sourceMib / m.seconds, m.seconds / toolsRun, rssMib(m));
  };
  rowWithRss("engine, sequential order", engineRun);
  std::printf("    (%s)\n", engineTimes.c_str());
  rowWithRss("engine, sequential, signed package", signedRun);
  std::printf("    (%s)\n", signedTimes.c_str());
  rowWithRss("engine, pipelined (2 workers)", pipelinedRun);
  std::printf("    (%s)\n    (extraction and MD5 are sums over the workers)\n",
              pipelinedTimes.c_str());
  Row("curl --parallel + 7zz + md5sum", toolsRun, sourceMib, toolsRun);
  std::printf("    (curl %.3f s, 7zz x -mmt=1 %.3f s, md5sum %.3f s)\n", curlPart, extractPart,
              md5Part);
  const double pipelinedRatio = pipelinedRun.seconds / toolsRun;
  std::printf("  goal: pipelined at most 0.70x the tools in sequence: %.2fx, %s\n", pipelinedRatio,
              Verdict(pipelinedRatio <= 0.70));
  std::printf("  goal: sequential order within 1.10x of the tools: %.2fx, %s\n",
              engineRun.seconds / toolsRun, Verdict(engineRun.seconds / toolsRun <= 1.10));
  std::printf("  goal: signed package within 1.03x of the unsigned one: %.2fx, %s\n",
              signedRun.seconds / engineRun.seconds,
              Verdict(signedRun.seconds / engineRun.seconds <= 1.03));
  std::printf(
      "  peak RSS, sequential order: %.1f MiB; package %.1f MiB + 64 MiB = %.1f MiB, %s\n\n",
      rssMib(engineRun), packageMib, packageRss, Verdict(rssMib(engineRun) <= packageRss));
  const bool reinstallOk =
      ReinstallFigures({server, profile, install, log, built.configPath, settings.rounds},
                       "the engine benchmark's package", "data/part0.bin");
  fs::remove_all(install);

  // A link as fast as the extraction: the package server's total limit makes the download alone
  // take about as long as the extraction alone (section 1).
  const double extractAlone = ours;
  const auto rate = static_cast<std::int64_t>(static_cast<double>(built.archiveBytes) / ours);
  std::printf("4. Simulated link: the package server sends %.1f MiB/s in all (best of %d)\n",
              static_cast<double>(rate) / (1 << 20), settings.rounds);
  const telvane::test::PackageServerProcess::Bandwidth before = server.BandwidthFigures();
  bool linkSet = server.SetBandwidth(rate);
  double downloadAlone = 1e300;
  for (int i = 0; i < settings.rounds && linkSet; ++i)
    downloadAlone = std::min(downloadAlone, curlAll());
  Measure linkSequential;
  std::string linkSequentialTimes;
  Measure linkPipelined;
  std::string linkPipelinedTimes;
  if (linkSet) {
    runEngine(0, linkSequential, linkSequentialTimes, profile);
    runEngine(2, linkPipelined, linkPipelinedTimes, profile);
  }
  const telvane::test::PackageServerProcess::Bandwidth link = server.BandwidthFigures();
  linkSet = server.SetBandwidth(0) && linkSet;
  if (!linkSet) std::fprintf(stderr, "the package server's bandwidth limit could not be set\n");
  const double slowest = std::max(downloadAlone, extractAlone);
  std::printf("  %-34s %10s %9s\n", "", "time", "vs max");
  std::printf("  %-34s %8.3f s %8.2fx\n", "download alone (curl --parallel)", downloadAlone,
              downloadAlone / slowest);
  std::printf("  %-34s %8.3f s %8.2fx\n", "extraction alone (Extract7z)", extractAlone,
              extractAlone / slowest);
  std::printf("  %-34s %8.3f s %8.2fx\n", "their sum", downloadAlone + extractAlone,
              (downloadAlone + extractAlone) / slowest);
  std::printf("  %-34s %8.3f s %8.2fx\n", "engine, sequential order", linkSequential.seconds,
              linkSequential.seconds / slowest);
  std::printf("    (%s)\n", linkSequentialTimes.c_str());
  std::printf("  %-34s %8.3f s %8.2fx\n", "engine, pipelined (2 workers)", linkPipelined.seconds,
              linkPipelined.seconds / slowest);
  std::printf("    (%s)\n", linkPipelinedTimes.c_str());
  std::printf("    (the server sent %.1f MiB through the limit; %lld pieces waited for the link)\n",
              static_cast<double>(link.bytes_sent - before.bytes_sent) / (1 << 20),
              static_cast<long long>(link.pieces_delayed - before.pieces_delayed));
  const double linkRatio = linkPipelined.seconds / slowest;
  std::printf(
      "  goal: pipelined within 1.10x of max(download alone, extraction alone): %.2fx, %s\n\n",
      linkRatio, Verdict(linkRatio <= 1.10));

  // The installer program as users run it, silently, each round in a fresh sandbox.
  std::printf("5. Whole silent install by the installer program (best of %d)\n", settings.rounds);
  fs::create_directories(www / "skins" / "vorta");
  fs::copy_file(TELVANE_DEFAULT_SKIN_ZIP, www / "skins" / "vorta" / "skin.zip",
                fs::copy_options::overwrite_existing);
  const fs::path setupProfile = dir.path() / "setup-profile.json";
  telvane::test::TestProfile::Write(
      setupProfile, telvane::bench::InstallerSandbox::Profile(server.https_url(), ca.ca_file()));
  const fs::path sandbox = dir.path() / "sandbox";
  bool setupOk = true;
  // Best of `rounds` silent installs of the folder `source`; false when one failed.
  auto runSetup = [&](const fs::path& source, int rounds, Measure& best) {
    bool ok = true;
    best.seconds = 1e300;
    for (int i = 0; i < rounds; ++i) {
      const std::vector<std::string> env =
          telvane::bench::InstallerSandbox::Prepare(sandbox, setupProfile);
      const fs::path rss = dir.path() / "setup.rss";
      Measure m = RunProgram(
          {"/proc/self/exe", "--measure-child", rss.string(), TELVANE_SETUP_PATH, "-slient"}, env,
          (dir.path() / "setup.log").string());
      std::ifstream(rss) >> m.max_rss_kib;
      const fs::path installed = telvane::bench::InstallerSandbox::InstallDir(sandbox);
      bool complete = true;
      for (const auto& item : fs::recursive_directory_iterator(source)) {
        if (!item.is_regular_file()) continue;
        std::error_code ec;
        const fs::path copy = installed / fs::relative(item.path(), source);
        complete = complete && fs::file_size(copy, ec) == item.file_size() && !ec;
      }
      if (m.status != 0 || !complete) {
        std::fprintf(stderr, "the installer run failed (exit %d; log %s)\n", m.status,
                     (dir.path() / "setup.log").c_str());
        ok = false;
      }
      if (m.seconds < best.seconds) best = m;
    }
    fs::remove_all(sandbox);
    return ok;
  };
  Measure setupRun;
  setupOk = runSetup(client, settings.rounds, setupRun) && setupOk;
  std::printf("  %-34s %10s %15s %9s\n", "", "time", "installed", "vs tools");
  Row("installer (telvane-setup -slient)", setupRun.seconds, sourceMib, toolsRun);
  Row("engine (telvane-engine-demo)", engineRun.seconds, sourceMib, toolsRun);
  Row("curl --parallel + 7zz + md5sum", toolsRun, sourceMib, toolsRun);
  std::printf(
      "  goal: installer within 1.10x of the tools in sequence: %.2fx, %s; installer peak RSS "
      "%.1f MiB\n\n",
      setupRun.seconds / toolsRun, Verdict(setupRun.seconds / toolsRun <= 1.10), rssMib(setupRun));

  // Memory: the download benchmark's package (stored, so building it is quick), installed
  // silently in both modes.
  fs::remove_all(client);
  fs::remove_all(out);
  fs::remove_all(downloads);
  fs::remove_all(install);
  telvane::PackageBuilderResult rssBuilt;
  if (!makeRssPackage(rssBuilt)) return 1;
  std::uint64_t largest = 0;
  for (const auto& item : fs::recursive_directory_iterator(www / "package" / "files")) {
    if (item.is_regular_file()) largest = std::max<std::uint64_t>(largest, item.file_size());
  }
  const double rssPackageMib = static_cast<double>(rssBuilt.archiveBytes) / (1 << 20);
  const double largestMib = static_cast<double>(largest) / (1 << 20);
  std::printf("6. Peak RSS of a silent install: %d x %d MiB + %d MiB, %.1f MiB stored\n",
              settings.rss_files, settings.rss_file_mib, settings.rss_large_mib, rssPackageMib);
  const std::string rssConfig = telvane::test::ReadFile(rssBuilt.configPath);
  Measure rssSequential;
  setupOk = runSetup(rssClient, 1, rssSequential) && setupOk;
  WriteText(rssBuilt.configPath, ConfigForWorkers(rssConfig, 2));
  Measure rssPipelined;
  setupOk = runSetup(rssClient, 1, rssPipelined) && setupOk;
  WriteText(rssBuilt.configPath, rssConfig);
  const double bound = 256 + largestMib + 64;
  std::printf("  %-34s %10s %12s\n", "", "time", "peak RSS");
  std::printf("  %-34s %8.3f s %8.1f MiB\n", "installer, sequential order", rssSequential.seconds,
              rssMib(rssSequential));
  std::printf("  %-34s %8.3f s %8.1f MiB\n", "installer, pipelined (2 workers)",
              rssPipelined.seconds, rssMib(rssPipelined));
  std::printf(
      "  anchor: the sequential order holds the package, %.1f MiB + 64 MiB = %.1f MiB: %s\n",
      rssPackageMib, rssPackageMib + 64, Verdict(rssMib(rssSequential) <= rssPackageMib + 64));
  std::printf(
      "  goal: pipelined within 256 MiB + largest archive %.1f MiB + 64 MiB = %.1f MiB: %s\n",
      largestMib, bound, Verdict(rssMib(rssPipelined) <= bound));
  std::printf("\n");
  const bool reinstallRssOk =
      ReinstallFigures({server, profile, install, log, rssBuilt.configPath, settings.rounds},
                       "the 768 MiB package (stored)", "data/file0.bin");
  return engineRun.status == 0 && pipelinedRun.status == 0 && signedRun.status == 0 &&
                 linkSequential.status == 0 && linkPipelined.status == 0 && setupOk &&
                 reinstallOk && reinstallRssOk
             ? 0
             : 1;
}
